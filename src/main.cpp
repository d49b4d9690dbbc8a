#include "run.h"

int main(int argc, char* argv[]) {
  bvafix::RunState state;
  return bvafix::run(argc, argv, state);
}
