// Former name of the project-file and run helpers.
#pragma once

#include "common/project_fixture.hpp"

namespace apptest {
using namespace fluvia::test;
}  // namespace apptest
