// Lazy code may include the core, never the binding.
#include "core/frame/batch.hpp"
#include "python/pyrt/ref.hpp"
