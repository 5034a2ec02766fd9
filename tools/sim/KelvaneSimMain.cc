// kelvane-sim: a UPS speaking the maker's framed protocol on a pty.
#include "SimProgram.h"

int main(int argc, char** argv) {
  return quellor::sim::RunSimProgram(quellor::sim::SimKind::kKelvane, argc, argv);
}
