// FNV-1a's 64-bit hash against the published values, and a byte above 0x7f, which a signed char
// widened without care would spoil.
#include "export/fnv1a.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace trkexport {
namespace {

static_assert(fnv1a("") == 0xcbf29ce484222325u, "the hash is usable in constant expressions");

TEST(Fnv1a, GivesThePublishedHashes) {
  struct Case {
    std::string_view bytes;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325u},           {"a", 0xaf63dc4c8601ec8cu},
      {"foobar", 0x85944171f73967e8u},     {"\xff", 0xaf64724c8602eb6eu},
      {"code:00020", 0x96cf40a6796919bcu},
  };
  for (const Case& c : cases) EXPECT_EQ(fnv1a(c.bytes), c.hash) << c.bytes;
}

}  // namespace
}  // namespace trkexport
