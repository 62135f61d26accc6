// What Arrow's Parquet writer writes without complaint but its own reader cannot read
// back, found before anything is written.
//
// The trap: a fixed-size list that is null where the file holds a value. The reader
// rebuilds a fixed-size list from the file's levels and wants exactly list_size items
// in every slot; the writer stores a null slot with none, so reading the file fails as
// a whole ("Expected all lists to be of size=..."). A slot is null in the file when the
// fixed-size list itself is null there, or when a struct above it is null there with
// no list between them (a struct's null row leaves every child without a value).
// This holds at any depth: inside lists, large lists, list views, maps, structs,
// fixed-size lists and the storage of extension types.
//
// Only slots the file holds count: rows outside a slice, and items under a null list
// row (even one whose offsets span items), are not written and are not refused. A null
// item inside a fixed-size list is written and read back (unless the item is itself a
// fixed-size list, or a struct with one inside, as above).
//
// Not looked at here, because the writer refuses them itself with an error of its own
// (IoError): unions, run-end encoded arrays, intervals, structs without fields,
// FixedSizeBinary(0), decimals of negative scale, dictionaries whose values are nested
// or hold a null, timestamps in seconds beyond what milliseconds can hold.
//
// Read back as another type with the same values (the Parquet file has no form for the
// type, and the reader does not take it back from the stored Arrow schema): Date64 as
// Date32; Time32(Second) as Time32(Millisecond); Timestamp(Second, zone) as
// Timestamp(Millisecond, zone); a Dictionary of LargeUtf8 as a Dictionary of Utf8, of
// LargeBinary as one of Binary, and of any other values as its value type.
// Every other type the writer accepts reads back with its own type and values.
#pragma once

#include <string_view>

#include <arrow/type_fwd.h>

namespace vormid::io {

// Throws GFError::UnsupportedOperation for the first column, in column order, that
// holds a null fixed-size list slot as described above:
//   cannot write column {name} of the {table} table to Parquet: it has null values of
//   type {type}, which the Parquet reader refuses
// where {name} is quoted with escapes, " of the {table} table" is left out when `table`
// is empty, and {type} is the fixed-size list's type, or, when the null is a struct's,
// "{struct type} with a fixed-size list inside". Types print as every message prints
// them (core/text/arrow_type_name.hpp).
//
// Cost: nothing beyond the schema for columns without a fixed-size list; null counts
// for those with one, and the runs of rows of a list or struct only where it has nulls
// (or is a list view) and a fixed-size list lies below it. Nesting of any depth is
// walked without recursion. Honours Ctrl-C (Interrupted) in its loops over rows. Reads
// the batch only; callable from any thread (Ctrl-C is checked on the calling thread).
void check_parquet_writable(const arrow::RecordBatch& batch, std::string_view table = {});

}  // namespace vormid::io
