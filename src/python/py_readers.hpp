// The database readers read_neo4j, read_arangodb and read_sparql: lazy frames over a
// database connector instead of an in-memory graph. They open no connection and send no
// query; the frames they return can be built up and explained, and fail when collected.
#pragma once

#include "python/pyrt/def.hpp"

namespace vormid::py {

extern const pyrt::Callable kReadNeo4jFunction;
extern const pyrt::Callable kReadArangodbFunction;
extern const pyrt::Callable kReadSparqlFunction;

}  // namespace vormid::py
