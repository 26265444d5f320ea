// Process entry: the whole application lives in run().
#include "lib/shell_app.hpp"

int main() { orv::run(); }
