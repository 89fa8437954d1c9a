#include "app/startup.hpp"

int main() { plyx::run(); }
