#include "lib/run.hpp"

// The process entry: everything happens in run, which never returns.
int main(int argc, char** argv) {
  kelo::run(argc, argv);
}
