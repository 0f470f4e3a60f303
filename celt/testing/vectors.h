// The reference vectors' JSON files and their mode. Builds on
// celt/testing/trace_test_util.h for reading the files.
#ifndef CELT_TESTING_VECTORS_H_
#define CELT_TESTING_VECTORS_H_

#include <json/json.h>

#include <string>

#include "celt/mode.h"
#include "celt/testing/trace_test_util.h"

namespace celt081::testing {

Json::Value read_json(const std::string& path);

// The mode of the reference vectors (celt/testing/reference_mode.h), made once.
const Mode& standard_mode();

}  // namespace celt081::testing

#endif  // CELT_TESTING_VECTORS_H_
