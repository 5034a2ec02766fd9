// q1-sim: a UPS speaking the MegaTech Q1 command set on a pty.
#include "SimProgram.h"

int main(int argc, char** argv) {
  return quellor::sim::RunSimProgram(quellor::sim::SimKind::kQ1, argc, argv);
}
