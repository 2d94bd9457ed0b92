#include <cstdio>

int main(int argc, char **argv) {
  std::fprintf(stderr, "harvel version 3.01\n");
  return 99;
}
