// Names of parameterised test cases: gtest allows only letters, digits and
// '_', and a name made of the case's own words stays the same from build to
// build (unlike the bytes gtest prints for a struct it does not know).
#ifndef CELT_TESTING_TEST_NAMES_H_
#define CELT_TESTING_TEST_NAMES_H_

#include <cctype>
#include <string>

namespace celt081::testing {

// "streams/speech.a" -> "streams_speech_a".
inline std::string test_name(std::string words) {
  for (char& c : words) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return words;
}

}  // namespace celt081::testing

#endif  // CELT_TESTING_TEST_NAMES_H_
