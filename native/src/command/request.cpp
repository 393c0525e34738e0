#include "command/request.hpp"

#include <cstdio>
#include <cstdlib>

namespace kelo {
namespace {

[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "kelo: %s\n", what);
  std::abort();
}

}  // namespace

Responder::~Responder() {
  if (send_) misuse("a command call was dropped without an answer");
}

void Responder::respond(CommandReply reply) {
  if (!send_) misuse("a command call was answered twice");
  Send send = std::exchange(send_, nullptr);
  send(std::move(reply));
}

}  // namespace kelo
