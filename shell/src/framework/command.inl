#pragma once
// Template definitions of command.hpp (argument decoding).
