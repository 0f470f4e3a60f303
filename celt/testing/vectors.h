// Reference vectors beyond the copied subset: the full set beside the source
// tree (decoded PCM of every stream, the longer traces) when it is present.
// Builds on celt/testing/trace_test_util.h for reading the files.
#ifndef CELT_TESTING_VECTORS_H_
#define CELT_TESTING_VECTORS_H_

#include <json/json.h>

#include <optional>
#include <string>

#include "celt/mode.h"
#include "celt/testing/trace_test_util.h"

namespace celt081::testing {

// A file of the full set if it is there, else the copied one if that
// exists, else nothing.
std::optional<std::string> any_vector(const std::string& relative);

Json::Value read_json(const std::string& path);

// The mode of the device link (and of the reference vectors), made once.
const Mode& standard_mode();

}  // namespace celt081::testing

#endif  // CELT_TESTING_VECTORS_H_
