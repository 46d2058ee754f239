// The page opened where the platform is Windows, as the C library opens it.
#include "notice/page_open.h"

std::FILE* page_open(const char* name) { return std::fopen(name, "w"); }
