// The dispatcher's rules against a sender without a network; the real SMTP
// client and server are tests/app's.
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/core/dispatch_support.h"

namespace {

using TOutcome = TRequestDispatcher::TOutcome;
using Lines = std::vector<std::string>;

// Fires the events in the real client's order, records each mail as the
// server takes it, and raises `failure` at the step named `failAt`.
class FakeSender : public TRequestSender {
 public:
  struct TMail {
    std::string server, to, subject;
    Lines body;
    bool operator==(const TMail&) const = default;
  };
  explicit FakeSender(const TmsMessage& message) : message_(message) {}
  std::vector<TMail> sent;
  std::string failAt;  // open, prepare, sending, progress, data end, sent, closing, closed
  std::exception_ptr failure;

  void SetServer(const std::string& server) override { server_ = server; }
  void Connect() override {
    if (!open_) Step("open", OnOpen);
    open_ = true;
  }
  void Send() override {
    try {
      Connect();
      Step("prepare", OnPrepare);
      Step("sending", OnSending);
      Step("progress", [this] { OnProgress(100); });
      Step("data end", OnDataEnd);
      Step("sent", [this] {
        const TmsMessage& m = message_;
        sent.push_back({server_, m.Recipients().Items(0).Address(), m.Subject(), m.Body()});
        OnMailSent();
      });
    } catch (...) {
      Close();
      throw;
    }
    Close();
  }

 private:
  void Step(const std::string& name, const std::function<void()>& event) {
    if (name == failAt) std::rethrow_exception(failure);
    event();
  }
  void Close() {
    if (!std::exchange(open_, false)) return;
    Step("closing", OnClosing);
    Step("closed", OnClosed);
  }
  const TmsMessage& message_;
  std::string server_;
  bool open_ = false;
};

class DispatcherTest : public DispatchFolderTest {
 protected:
  FakeSender sender{message};
  TRequestDispatcher dispatcher{message, sender, history, ui, read_settings, read_servers};
};

TEST_F(DispatcherTest, CopiesWhileOffOrIncompleteSayWhyWithANoticeOncePerRun) {
  for (int round = 0; round < 2; ++round) {
    dispatcher.ClipboardChanged("", true, false);
    dispatcher.ClipboardChanged("", false, true);
  }
  const Lines twice = {"CB change detected", "Copy not requested: Tolvane is switched off",
                       "CB change detected",
                       "Copy not requested: Tolvane's settings are incomplete"};
  Lines expected = twice;
  expected.insert(expected.end(), twice.begin(), twice.end());
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(ui.calls, (Lines{"told:Tolvane is switched off",
                             "told:Tolvane's settings are incomplete"}));
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(DispatcherTest, AServerIsAskedForItsHelpWithItsOwnLine) {
  PutFile(dir / "uservers.dat",
          "[pages@req.test]\r\nType=0\r\nSubject=s\r\nverbPagesHttp=send\r\nEnd=quit\r\n"
          "Help=send info\r\n[ftp@req.test]\r\nType=2\r\n");
  EXPECT_TRUE(dispatcher.AskServerForHelp("pages@req.test"));
  EXPECT_FALSE(dispatcher.AskServerForHelp("ftp@req.test"));  // it has no Help line
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].to, "pages@req.test");
  EXPECT_EQ(sender.sent[0].body, Lines{"send info\r\nquit"});
  EXPECT_EQ(history.Count(), 0);
}

// A placeholder server brings only a bounce: nothing goes, and the user is
// sent to the server choice once.
TEST_F(DispatcherTest, APlaceholderServerSendsNothingAndPointsToTheChoiceOnce) {
  PutFile(dir / "uservers.dat", "[pages@example.org]\r\nType=0\r\nverbPagesHttp=GET\r\n");
  servers.Load();
  dispatcher.DispatchRequest("http://host/a.htm", true);
  dispatcher.DispatchRequest("http://host/b.htm", true);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(ui.calls, Lines{"choose:Choose a request server in Tolvane's window"});
  EXPECT_EQ(dispatcher.LastOutcome(), TOutcome::Refused);
}

// A password in the address goes only on the user's word, whatever the
// confirmation setting, and may go without the password.
TEST_F(DispatcherTest, APasswordInTheAddressIsAskedAboutAndMayBeLeftOut) {
  settings.Confirm = 0;
  const std::string url = "http://me:s3cret@host/a.htm";
  for (auto answer : {TRequestUi::TCredentials::No, TRequestUi::TCredentials::WithoutThem,
                      TRequestUi::TCredentials::Send}) {
    ui.credentials = answer;
    dispatcher.DispatchRequest(url, false);
  }
  EXPECT_EQ(ui.calls[0], "password:http://me:****@host/a.htm");
  EXPECT_EQ(std::count_if(ui.calls.begin(), ui.calls.end(),
                          [](const std::string& c) { return c.starts_with("confirm:"); }),
            0);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[0].body, Lines{"GET http://host/a.htm"});
  EXPECT_EQ(sender.sent[1].body, Lines{"GET " + url});
  // An "@" in the path, or a name without a password, is no credential.
  EXPECT_FALSE(MaskedCredentials("http://host/x@y:z"));
  EXPECT_FALSE(MaskedCredentials("ftp://anonymous@host/"));
}

// Blanks and line ends around a copied address go; one inside still refuses.
TEST_F(DispatcherTest, CopiedTextIsTakenTrimmed) {
  PutFile(dir / "Test Message.Flg", " ");
  dispatcher.ClipboardChanged(" \thttp://host/a.htm\r\n", true, true);
  dispatcher.ClipboardChanged(" http://host/b c.htm\n", true, true);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].body, Lines{"GET http://host/a.htm"});
}

TEST_F(DispatcherTest, ShapeFilterAndSlashRule) {
  using namespace std::string_literals;
  // A NUL would cut the mail's request line while the history kept it all.
  for (const std::string& text : {"http://a b/"s, " http://a/"s, "http://a/\n"s, "http://a/\r"s,
                                  ""s, "http://a/x\0.exe"s, "http://tab\there/"s})
    dispatcher.DispatchRequest(text, true);
  EXPECT_TRUE(sender.sent.empty() && shown.empty());

  dispatcher.DispatchRequest("http://host", true);
  dispatcher.DispatchRequest("news:comp.lang.misc", true);
  EXPECT_EQ(
      sender.sent,
      (std::vector<FakeSender::TMail>{
          {"smtp.home.test", "pages@req.test", "page request", {"GET http://host/"}},
          {"smtp.home.test", "pages@req.test", "page request", {"GET news:comp.lang.misc/"}}}));
  ASSERT_EQ(history.Count(), 2);
  EXPECT_EQ(THistory::HistoryUrl(history.Items()[0]), "news:comp.lang.misc/");
}

TEST_F(DispatcherTest, DuplicateRules) {
  TDateTime now = Now();
  dispatcher.Clock = [&] { return now; };
  dispatcher.DispatchRequest("http://host/a.html", true);
  now += 2.9 / 86400;
  dispatcher.DispatchRequest("http://host/a.html", true);
  EXPECT_EQ(Log().back(), "Fast Duplicate Discarded");
  now += 0.2 / 86400;  // past three seconds: a request again
  dispatcher.DispatchRequest("http://host/a.html", true);
  EXPECT_EQ(sender.sent.size(), 2u);

  settings.CheckHistory = true;
  now += 10.0 / 86400;
  dispatcher.DispatchRequest("http://host/b.html", true);
  ui.calls.clear();
  dispatcher.DispatchRequest("http://host/a.html", true);
  EXPECT_EQ(ui.calls, (Lines{"beep", "notice:Duplicate Request"}));
  EXPECT_EQ(ui.selected, 1);
  EXPECT_EQ(sender.sent.size(), 3u);
  // "Request Again" skips the history rule.
  dispatcher.RequestAgain(1);
  EXPECT_EQ(sender.sent.size(), 4u);
}

TEST_F(DispatcherTest, ConfirmationModes) {
  settings.Confirm = 0;
  ui.answer = TRequestUi::TAnswer::No;
  dispatcher.DispatchRequest("http://host/a.html", true);
  EXPECT_EQ(ui.calls, Lines{"confirm:Request http://host/a.html by e-mail?"});  // no progress
  ui.answer = TRequestUi::TAnswer::Closed;  // closed without an answer: goes on
  dispatcher.DispatchRequest("http://host/a.html", true);
  EXPECT_EQ(sender.sent.size(), 1u);

  // Asked only for zip and exe, and declined: the rest goes. A query or
  // fragment after the extension still asks: the file is what counts.
  settings.Confirm = 1;
  ui.answer = TRequestUi::TAnswer::No;
  for (const char* url : {"http://host/pub/SETUP.EXE", "http://host/pub/a.zip?x=1",
                          "http://host/a.exe#top", "http://host/dir/", "http://host/x.zip/page"})
    dispatcher.DispatchRequest(url, true);
  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(sender.sent[1].body, Lines{"GET http://host/dir/"});
  EXPECT_EQ(sender.sent[2].body, Lines{"GET http://host/x.zip/page"});
}

// The change waits behind the running send, which keeps its own mail.
TEST_F(DispatcherTest, ChangeDuringASendWaitsForItAndIsNotLost) {
  ui.onSetStatus = [&] {
    if (ui.status != "Sending") return;
    ui.onSetStatus = nullptr;
    dispatcher.ClipboardChanged("ftp://ftp.test/pub/x.zip", true, true);
  };
  PutFile(dir / "Test Message.Flg", " ");
  dispatcher.ClipboardChanged("http://host/first.html", true, true);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[0].body, Lines{"GET http://host/first.html"});
  EXPECT_EQ(sender.sent[1].to, "ftp@req.test");
  EXPECT_EQ(THistory::HistoryUrl(history.Items()[0]), "ftp://ftp.test/pub/x.zip");
}

TEST_F(DispatcherTest, StopWhileAskingIsANoAndDropsTheQueue) {
  settings.Confirm = 0;
  ui.answer = TRequestUi::TAnswer::Closed;  // the stop ends the box's loop: no answer
  ui.onConfirm = [&] {
    ui.onConfirm = nullptr;
    dispatcher.ClipboardChanged("http://host/queued.html", true, true);
    dispatcher.DispatchRequest("news:also", true);
    ui.stopping = true;
  };
  dispatcher.ClipboardChanged("http://host/asked.html", true, true);
  EXPECT_TRUE(sender.sent.empty());  // neither requests nor the test message
  EXPECT_EQ(history.Count(), 0);
  const Lines log = Log();
  EXPECT_EQ(Lines(log.end() - 3, log.end()),
            (Lines{"Request dropped at stop: http://host/asked.html",
                   "Request dropped at stop: http://host/queued.html",
                   "Request dropped at stop: news:also/"}));
  EXPECT_FALSE(dispatcher.RequestBusy());
}

TEST_F(DispatcherTest, ProgressLabelCutsByCharacters) {
  dispatcher.DispatchRequest("http://host/" + std::string(40, 'a') + "/\xC3\xA9t\xC3\xA9.htm",
                             true);
  // 29 characters: each two-byte letter counts once.
  EXPECT_EQ(ui.calls.front(), "open:..." + std::string(21, 'a') + "/\xC3\xA9t\xC3\xA9.htm");
}

TEST_F(DispatcherTest, UnreadableListReachesTheHandlerAndIsReported) {
  std::filesystem::remove(dir / "nbinary.ext");
  std::filesystem::create_directory(dir / "nbinary.ext");  // exists, cannot be read
  std::string reported;
  dispatcher.OnDispatched = [&](const std::string& url, TOutcome o) {
    reported = url + (o == TOutcome::Failed ? " failed" : " other");
  };
  dispatcher.ClipboardChanged("http://host/a.zip", true, true);
  EXPECT_EQ(reported, "http://host/a.zip failed");
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].rfind("unhandled:", 0), 0u);
  EXPECT_TRUE(sender.sent.empty());  // no test message for that notice either
  EXPECT_FALSE(dispatcher.RequestBusy());
}

// A failure fails the request only before the server took the mail.
TEST_F(DispatcherTest, OnlyAFailureBeforeAcceptanceFailsTheRequest) {
  std::vector<TOutcome> outcomes;
  dispatcher.OnDispatched = [&](const std::string&, TOutcome o) { outcomes.push_back(o); };
  sender.failure = std::make_exception_ptr(std::runtime_error("451 try later"));
  for (const char* step : {"data end", "closing"}) {
    sender.failAt = step;
    dispatcher.DispatchRequest("http://host/a.html", true);
  }
  EXPECT_EQ(outcomes, (std::vector{TOutcome::Failed, TOutcome::Sent}));
  EXPECT_EQ(history.Count(), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].ends_with("\n451 try later")) << shown[0];
}

}  // namespace
