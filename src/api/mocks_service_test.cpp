// The mocks service called the way the front end calls it: method names and JSON argument
// arrays through the service binding, answers as JSON text.

#include "api/mocks_service.h"

#include <fstream>

#include "api/file_grants.h"
#include "api/settings_service_test.h"
#include "app/mocks/new_session_mocks.h"
#include "app/shared/errors.h"
#include "domain/traffic/errors.h"
#include "testing/files.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;

// The runtime's subsystems with the workspace's real mocks in each session.
app::Subsystems LiveMocks() {
  // Only the session mocks factory is filled in; the other fields keep what a default
  // app::Subsystems holds.
  app::Subsystems subsystems;
  // A factory rather than a finished object, because the mocks are built from the deps handed over
  // at the time of the call.
  subsystems.session_mocks = [](const app::SessionMocksDeps& deps) {
    return app::NewSessionMocks(deps);
  };
  return subsystems;
}

// Each test gets its own runtime and a service bound to the inherited methods_, so calls go by
// name through the binding. Being a member of the derived class, service_ is destroyed before the
// inherited runtime_ and shell_ it refers to.
class MocksServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    // The runtime must exist before the service, which keeps a reference to it, and Bind must come
    // before the first call by name.
    auto runtime = app::Runtime::Bootstrap(false, LiveMocks());
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    service_ = std::make_unique<MocksService>(*runtime_, shell_);
    service_->Bind(methods_);
  }
  // Returns void because ASSERT_TRUE can only be used in a function without a return value.
  void Open() { ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string())); }
  // Expects the call to fail and returns its error for an Is check. An unexpected success is
  // recorded with the answer's text, and a plain error is returned so that the test can go on.
  l10n::Error Failure(std::string_view method, std::string_view args) {
    auto answer = methods_.Call("MocksService", method, args);
    EXPECT_FALSE(answer) << method << " answered " << (answer ? *answer : "");
    return answer ? l10n::Error::Plain("") : answer.error();
  }
  // Decodes the answer into a DTO. A decoding failure is recorded without ending the test, so the
  // checks that follow still run.
  MockDTO Mock(std::string_view method, std::string_view args) {
    MockDTO dto;
    EXPECT_TRUE(base::json::Unmarshal(Call("MocksService", method, args), dto));
    return dto;
  }
  // The arguments of a save of the mock.
  static std::string SaveArgs(const MockDTO& mock) {
    // The binding takes an array of arguments, so even a single mock is wrapped, as in [{...}].
    return "[" + *base::json::Marshal(mock) + "]";
  }
  fs::path MocksFolder() { return home_.path() / "spaces" / "space" / "mocks"; }

  std::unique_ptr<MocksService> service_;
};

// Open is deliberately not called: reading and drafting still answer, while saving the same draft
// gives kNoWorkspace.
TEST_F(MocksServiceTest, WithoutAWorkspaceListsAreEmptyAndChangesFail) {
  EXPECT_EQ(Call("MocksService", "ServiceName", "[]"), "\"MocksService\"");
  EXPECT_EQ(Call("MocksService", "List", "[]"), "[]");
  EXPECT_EQ(Call("MocksService", "Problems", "[]"), "[]");
  MockDTO fresh = Mock("New", "[]");
  EXPECT_EQ(fresh.name, "New mock");
  EXPECT_TRUE(fresh.enabled);
  EXPECT_EQ(fresh.path, "/");
  EXPECT_EQ(fresh.body.mode, "text");
  EXPECT_EQ(fresh.body.text, "{}");
  ASSERT_EQ(fresh.headers.size(), 1u);
  EXPECT_EQ(fresh.headers[0].value, "application/json");
  EXPECT_TRUE(Failure("Save", SaveArgs(fresh)).Is(app::kNoWorkspace));
}

// One continuous scenario: saved and copy are used down to the deletions, so moving a step changes
// what later ones find.
TEST_F(MocksServiceTest, EditingMocksOverTheBinding) {
  Open();
  MockDTO draft = Mock("New", "[]");
  draft.id.clear();
  draft.name = "Orders";
  draft.path = "/orders";
  draft.body.text = R"({"orders":[]})";
  MockDTO saved = Mock("Save", SaveArgs(draft));
  EXPECT_FALSE(saved.id.empty());
  EXPECT_EQ(saved.body.mode, "text");
  EXPECT_EQ(saved.body.text, draft.body.text);
  const std::string listed = Call("MocksService", "List", "[]");
  // Empty values must still appear in the JSON, the list as [] and the folder as an empty string.
  EXPECT_NE(listed.find(R"("conditions":[])"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("folder":"")"), std::string::npos) << listed;

  MockDTO off = Mock("SetEnabled", "[\"" + saved.id + "\",false]");
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.body.text, draft.body.text);

  MockDTO copy = Mock("Duplicate", "[\"" + saved.id + "\"]");
  EXPECT_NE(copy.id, saved.id);
  EXPECT_EQ(copy.name, "Copy of Orders");
  EXPECT_FALSE(copy.enabled);
  EXPECT_EQ(copy.body.text, draft.body.text);

  // A file body: kept by its name, refused without one, taken only from a granted file.
  MockDTO keep = saved;
  // Mode is file, but there is no source, so nothing new is taken in. The name matches no real
  // file: its presence alone keeps the stored body.
  keep.body = {.mode = "file",
               .text = "",
               .file_name = "x",
               .size = 0,
               .content_type = "",
               .missing = false,
               .source = ""};
  EXPECT_EQ(Mock("Save", SaveArgs(keep)).body.text, draft.body.text);
  keep.body.file_name.clear();
  EXPECT_TRUE(Failure("Save", SaveArgs(keep)).Is(kNoBodyFile));
  keep.body.source = "chosen:00000000000000000000000000000000";
  EXPECT_TRUE(Failure("Save", SaveArgs(keep)).Is(kNotChosen));
  const fs::path png = home_.path() / "pixel.png";
  // The length is given because the text holds NUL bytes: 8 bytes come before the first NUL and 8
  // from there on. Without the 16 the string would end after 8.
  const std::string pixel("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // file is granted and read.
  std::ofstream(png, std::ios::binary) << pixel;
  keep.body.source = *FileGrants::Shared().Grant(png.string());
  keep.headers = {{"Content-Type", "image/png"}};
  MockDTO image = Mock("Save", SaveArgs(keep));
  EXPECT_EQ(image.body.mode, "file");
  EXPECT_EQ(image.body.size, 16);
  // 16 bytes are five groups of three and one byte over, hence 24 base64 characters ending in two
  // equals signs.
  EXPECT_EQ(Call("MocksService", "BodyPreview", "[\"" + saved.id + "\"]"),
            "\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==\"");
  EXPECT_EQ(Call("MocksService", "OpenBody", "[\"" + saved.id + "\"]"), "");
  ASSERT_EQ(shell_.revealed.size(), 1u);
  EXPECT_TRUE(shell_.revealed[0].ends_with(".png"));

  // An empty text removes the body file.
  MockDTO empty = image;
  empty.body = MockBodyDTO{};
  empty.body.text.clear();
  EXPECT_EQ(Mock("Save", SaveArgs(empty)).body.file_name, "");
  EXPECT_EQ(Call("MocksService", "BodyPreview", "[\"" + saved.id + "\"]"), "\"\"");
  // The mock exists but has no body file, which is a different error from the unknown identifier
  // below.
  EXPECT_TRUE(Failure("OpenBody", "[\"" + saved.id + "\"]").Is(kNothingToReveal));
  EXPECT_TRUE(Failure("OpenBody", R"(["no-such-mock"])").Is(mocks::kMockNotFound));

  // Several at once, then deletion; an unknown identifier is an error, not a silent success.
  EXPECT_NE(
      Call("MocksService", "SetEnabledMany", "[[\"" + saved.id + "\",\"" + copy.id + "\"],true]")
          .find(R"("enabled":true)"),
      std::string::npos);
  EXPECT_TRUE(Failure("Delete", R"(["no-such-mock"])").Is(mocks::kMockNotFound));
  EXPECT_EQ(Call("MocksService", "Delete", "[\"" + copy.id + "\"]"), "");
  EXPECT_EQ(Call("MocksService", "DeleteMany", "[[\"" + saved.id + "\"]]"),
            "[\"" + saved.id + "\"]");
  EXPECT_EQ(Call("MocksService", "List", "[]"), "[]");
  // Passes when the folder is gone or when it is empty, so no file of either mock, body files
  // included, may remain.
  EXPECT_FALSE(fs::exists(MocksFolder()) && !fs::is_empty(MocksFolder()));

  // Traffic: an unknown exchange and a selection with nothing recorded.
  EXPECT_TRUE(Failure("FromExchange", R"(["0b5d2d8e-0000-4000-8000-000000000000"])")
                  .Is(traffic::kExchangeNotFound));
  EXPECT_TRUE(Failure("FromSelection", R"([[{"host":"h","method":"GET","path":"/"}]])")
                  .Is(app::kEmptySelection));
  // Choosing nothing gives the same error as choosing an endpoint without recordings.
  EXPECT_TRUE(Failure("FromSelection", "[[]]").Is(app::kEmptySelection));
}

}  // namespace
}  // namespace dravo::api
