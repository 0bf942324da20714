#include "app.hpp"

int main(int argc, char** argv) { return vrix::run(argc, argv); }
