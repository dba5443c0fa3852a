/*
 * Checks how a coordinator finds and loads its model file, and that the shipped file agrees with
 * the model built in code. The tests write small bundle folders or single files into a temporary
 * folder, run make, create or the parser on them, and compare the outcome. Failures are reduced to
 * one line by the fixture, so that kind and payload can be compared as text. The main bundle is
 * state shared by the whole process, so it is reset after each test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "foundation/store/test/store_test_support.h"
#include "platform/base/file_contents.h"
#include "platform/store/model_file.h"
#include "platform/system/bundle.h"

namespace vessora {
namespace {

namespace fs = std::filesystem;

// A bundle folder whose resources hold the given files.
fs::path bundleWith(const fs::path& root, const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
  // The name "Main" gives root/Main.app, with the files under Contents/Resources.
  const auto bundle = root / (name + ".app");
  fs::create_directories(bundle / "Contents" / "Resources");
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // test reads it.
  for (const auto& [file, text] : files) std::ofstream(bundle / "Contents" / "Resources" / file) << text;
  return bundle;
}

// An unreadable file becomes an empty text, which the parser refuses, so the tests that need the
// model fail instead of passing on nothing.
std::string shippedModelText() {
  return fileContents(std::string(VESSORA_SOURCE_DIR) + "/resources/Vessora.momd").value_or("");
}

class ModelFileTest : public ::testing::Test {
 protected:
  // TearDown runs before the fixture's members are destroyed, so the main bundle is dropped while
  // `folder` still exists, and the next test starts without one.
  void TearDown() override { system::Bundle::setMain(nullptr); }

  // The kind and payload of a failed make, as one line.
  static std::string failure(const Result<std::shared_ptr<CoreDataCoordinator>>& made) {
    if (made) return "made " + made.value()->modelName();
    const auto* error = made.error().as<CoreDataError>();
    // Keeps the description through its first ')' and drops the rest. Without a ')' find returns
    // npos, npos + 1 wraps to 0, and the result is an empty text.
    return error ? error->description().substr(0, error->description().find(')') + 1) : made.error().description();
  }

  testing::TempFolder folder;
};

TEST_F(ModelFileTest, TheModelIsFoundInTheGivenBundleThenTheMainOne) {
  const auto main = bundleWith(folder.path(), "Main", {{"Vessora.momd", shippedModelText()}});
  const auto other = bundleWith(folder.path(), "Other", {});
  const auto broken = bundleWith(folder.path(), "Broken", {{"Vessora.momd", "{\"entities\": 3}"}});
  system::Bundle::setMain(std::make_shared<system::Bundle>(main));
  // Passed by pointer below, so both have to live to the end of the test.
  const system::Bundle otherBundle(other), brokenBundle(broken);

  EXPECT_EQ(failure(CoreDataCoordinator::make("Vessora", nullptr)), "made Vessora");
  // Other.app holds no model, so this can succeed only by going on to the main bundle.
  EXPECT_EQ(failure(CoreDataCoordinator::make("Vessora", &otherBundle)), "made Vessora");
  // Found in the bundle given: its failure stands, the main one is not asked.
  EXPECT_EQ(failure(CoreDataCoordinator::make("Vessora", &brokenBundle)),
            "load(model: " + (broken / "Contents/Resources/Vessora.momd").string() + ")");
  // Neither bundle has the model; the failure names the bundle that was given, not the main one
  // asked after it.
  EXPECT_EQ(failure(CoreDataCoordinator::make("Missing", &otherBundle)),
            "find(model: Missing, bundle: " + other.string() + ")");
  EXPECT_EQ(failure(CoreDataCoordinator::make("Missing", nullptr)), "find(model: Missing)");
  // The root path has no file name, and the failure expected is initialize, neither find nor load.
  EXPECT_EQ(failure(CoreDataCoordinator::make(fs::path("/"))), "initialize(model: /)");
  // A path is taken as it is, without a search, so a file that isn't there is a load failure.
  EXPECT_EQ(failure(CoreDataCoordinator::make(folder.path() / "absent.momd")),
            "load(model: " + (folder.path() / "absent.momd").string() + ")");
}

TEST_F(ModelFileTest, FactoryFailuresReachOnlyTheCompletion) {
  // Stays empty until the completion runs, so a completion that is never called fails the
  // comparison below. As nothing waits here, it has to be called before create returns.
  std::optional<std::string> heard;
  auto coordinator = CoreDataCoordinator::create("Missing", nullptr, folder.path() / "s.sql", false,
                                                 [&](const auto& outcome) { heard = failure(outcome); });
  EXPECT_EQ(coordinator, nullptr);
  EXPECT_EQ(heard, "find(model: Missing)");
}

TEST_F(ModelFileTest, TheShippedFileIsTheModelTheCodeUsesAndItsStoreWorks) {
  const auto modelURL = folder.path() / "Vessora.momd";
  std::ofstream(modelURL) << shippedModelText();
  auto read = store::readModel(modelURL);
  ASSERT_TRUE(read);
  const auto built = applicationModel();
  // Asserted, because the loop indexes the entities read by the count of those built; the
  // attribute counts below are asserted for the same reason.
  ASSERT_EQ(read->entities.size(), built.entities.size());
  for (std::size_t i = 0; i < built.entities.size(); ++i) {
    EXPECT_EQ(read->entities[i].name, built.entities[i].name);
    ASSERT_EQ(read->entities[i].attributes.size(), built.entities[i].attributes.size());
    for (std::size_t j = 0; j < built.entities[i].attributes.size(); ++j) {
      const auto& a = read->entities[i].attributes[j];
      const auto& b = built.entities[i].attributes[j];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.type, b.type);
      EXPECT_EQ(a.optional, b.optional);
      // The attribute's name is printed on a mismatch, as the values alone would not tell which
      // one differs.
      EXPECT_EQ(a.defaultValue, b.defaultValue) << a.name;
    }
  }
  // Entity classes are bound, so fetched rows are the application's types.
  auto coordinator = CoreDataCoordinator::create(modelURL, folder.path() / "s.sql", false);
  // Stops here on null, since the next line dereferences the coordinator.
  ASSERT_NE(coordinator, nullptr);
  testing::addLogRecords(*coordinator, 2);
  auto records = coordinator->mainContext().fetch<LogRecord>();
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 2u);
}

TEST_F(ModelFileTest, FilesThatAreNoModelAreRefused) {
  // In order: an empty text, an array at the top, no entities, an entity without attributes, the
  // type float, a number as the default of a boolean, 70000 where integer16 ends at 32767, and an
  // entity name with a space.
  for (const char* text : {"", "[]", "{}", R"({"entities": [{"name": "A"}]})",
                           R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "float"}]}]})",
                           R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "boolean", "default": 3}]}]})",
                           R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "integer16", "default": 70000}]}]})",
                           R"({"entities": [{"name": "drop table", "attributes": [{"name": "x", "type": "string"}]}]})"}) {
    auto parsed = store::parseModel(text, "M");
    // Stops at a text that parsed, since the next line reads the error, which only a failure has.
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().is(store::ModelFileError::malformed));
  }
}

}  // namespace
}  // namespace vessora
