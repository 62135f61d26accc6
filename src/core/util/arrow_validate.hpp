// Full validation of Arrow data that came from outside (the C data interface, files):
// Arrow's ValidateFull, plus the checks it leaves out. Everything that reads such data
// by position relies on these holding.
#pragma once

#include <arrow/type_fwd.h>

namespace vormid {

// Arrow's ValidateFull, then, for every part of the array (children and dictionaries
// included): a fixed-size list of length n > 0 at offset k has at least (k + n) * size
// child values (ValidateFull compares with n * size, so a sliced list could point
// past its child). Returns the first failure as Status::Invalid.
arrow::Status validate_foreign(const arrow::Array& array);
arrow::Status validate_foreign(const arrow::RecordBatch& batch);

}  // namespace vormid
