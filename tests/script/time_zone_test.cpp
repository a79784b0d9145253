// Times as local dates where daylight saving applies: ctest starts this
// program with TZ=Australia/Sydney, and cscript inherits it.
#include "ScriptTesting.h"

namespace {

using namespace script_testing;

TEST_F(ScriptTest, DatesAreLocalTimeWithDaylightSaving)
{
    RunAndExpectPassed("time_zone.vbs");
}

}  // namespace
