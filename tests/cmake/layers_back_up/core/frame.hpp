// A core header that reaches up into the executor: the layer check must refuse it.
#pragma once

#include <vector>

#include "core/error.hpp"
#include "lazy/executor/execute.hpp"
