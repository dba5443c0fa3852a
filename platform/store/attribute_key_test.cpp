#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/attribute_key.h"
#include "platform/store/coordinator.h"
#include "platform/store/object.h"

namespace vessora::store {
namespace {

// An entity class's keyed accessors, open to the test.
class Keyed : public Object {
 public:
  using Object::assign;
  using Object::stringValue;
};

constinit const AttributeKey kText{"text"};
constinit const AttributeKey kRank{"rank"};
constinit const AttributeKey kFlag{"flag"};
constinit const AttributeKey kWhen{"when"};
constinit const AttributeKey kNone{"none"};

std::shared_ptr<Coordinator> coordinatorOf(std::vector<Attribute> attributes) {
  Model model{"Things", {Entity{"Thing", std::move(attributes)}}};
  model.entities[0].makeObject = [](const ObjectAllocator<Object>& allocator) {
    return std::allocate_shared<Keyed>(ObjectAllocator<Keyed>(allocator));
  };
  return Coordinator::make(std::move(model)).value();
}

// The same keys meet entities whose attributes stand in other orders, one
// after the other and back again, as a class's keys do under several
// coordinators: each write lands on the attribute of its name, and a key or
// value the entity has no place for changes nothing.
TEST(AttributeKeyTest, AKeyWritesTheAttributeOfItsNameInEveryEntityItMeets) {
  const std::vector<Attribute> attributes = {
      {"text", AttributeType::string}, {"rank", AttributeType::integer16},
      {"flag", AttributeType::boolean}, {"when", AttributeType::date}};
  std::vector<std::shared_ptr<Coordinator>> coordinators;
  for (int turn = 0; turn < static_cast<int>(attributes.size()); ++turn) {
    auto order = attributes;
    std::rotate(order.begin(), order.begin() + turn, order.end());
    if (turn % 2 == 1) std::reverse(order.begin(), order.end());
    coordinators.push_back(coordinatorOf(std::move(order)));
  }
  const Date when{std::chrono::seconds(1'700'000'000)};
  const std::vector<std::pair<const char*, Value>> expected = {
      {"text", std::string("written")}, {"rank", std::int64_t{7}}, {"flag", true}, {"when", when}};
  for (int round = 0; round < 2; ++round) {
    for (std::size_t c = 0; c < coordinators.size(); ++c) {
      SCOPED_TRACE("round " + std::to_string(round) + ", entity " + std::to_string(c));
      auto thing = std::static_pointer_cast<Keyed>(coordinators[c]->makeDetachedObject("Thing"));
      ASSERT_NE(thing, nullptr);
      thing->assign(kNone, std::string("lost"));
      thing->assign(kText, std::string("written"));
      thing->assign(kRank, std::int64_t{7});
      thing->assign(kRank, std::string("not a number"));
      thing->assign(kFlag, true);
      thing->assign(kFlag, Value(std::int64_t{1}));
      thing->assign(kWhen, when);
      for (const auto& [name, value] : expected) EXPECT_EQ(thing->value(name).value(), value) << name;
      EXPECT_EQ(thing->stringValue(kText), "written");
      EXPECT_EQ(thing->stringValue(kNone), std::nullopt);
      EXPECT_FALSE(thing->value("none"));
    }
  }
}

}  // namespace
}  // namespace vessora::store
