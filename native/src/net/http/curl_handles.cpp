#include "net/http/curl_handles.hpp"

#include <cstdio>
#include <cstdlib>

namespace kelo::net::http {

void append(Slist& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) {
    std::fputs("kelo: out of memory building a header list\n", stderr);
    std::abort();
  }
  static_cast<void>(list.release());
  list.reset(grown);
}

}  // namespace kelo::net::http
