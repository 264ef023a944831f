#include "tests/support/ordinary_user.h"

namespace corvinade::test {

// Windows binds every user by a file's attributes and sharing: the tool as it is.
Argv ToolAsAnOrdinaryUser(Scene&) {
  return {ToolPath()};
}

}  // namespace corvinade::test
