// What every program of the family prints the same way, as the program's
// text-mode streams store it: the banner and the messages about cv.html,
// the source and the destination.
#ifndef PIXQUILL_TESTS_E2E_FAMILY_H
#define PIXQUILL_TESTS_E2E_FAMILY_H

#include <string>

#include "tests/e2e_harness.h"

namespace e2e {

inline const std::string kBanner = text(
    "\n"
    "Logiciels downloadables sur http://tools.example.org/orvane/\n"
    "Quand on les utilise, ils recopient mon CV, merci de le lire...\n"
    "\n");

inline std::string cant_read(const std::string& path) {
  return text("*** pixQuill ERROR \"can't read \"" + path + "\"\"\n\n");
}
inline std::string cant_write(const std::string& path) {
  return text("*** pixQuill ERROR \"can't write \"" + path + "\"\"\n\n");
}
inline const std::string kCantWriteCv = text("*** pixQuill ERROR \"can't write cv.html\"\n\n");

}  // namespace e2e

#endif  // PIXQUILL_TESTS_E2E_FAMILY_H
