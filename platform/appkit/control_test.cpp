/*
 * Drives buttons, labels and text fields through a shown window and checks the actions sent, the
 * editing callbacks and the measured or displayed text. The fixture supplies a window with one
 * button, and events are aimed by window point, so the frames set here decide what a click hits.
 * Callbacks are collected in lists, and comparing a whole list checks order and count together.
 * Tests that look at a label's text layer first call updateIfNeeded, since the layer is only
 * filled when the control draws. The application and the pasteboard are reached through shared
 * objects.
 */
#include <gtest/gtest.h>

#include "platform/appkit/button.h"
#include "platform/appkit/field_editor.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/weak_action.h"
#include "platform/quartz/text_layer.h"

namespace vessora::appkit {
namespace {

using test::ActionRecorder;

class ControlTest : public test::AppKitTest {
 protected:
  void SetUp() override {
    window = shownWindow({0, 0, 300, 200}, style::titled);
    button = make<Button>();
    // The button covers x 10 to 90 and y 10 to 40: clicks at (20, 20) and (30, 20) hit it, (150,
    // 150) misses.
    button->setFrame({10, 10, 80, 30});
    window->contentView()->addSubview(button);
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<Button> button;
};

TEST_F(ControlTest, ANamedActionWalksTheResponderChain) {
  // The key window's first responder sits in a controller's view; the walk
  // goes focus -> controller's view -> controller -> content view -> window.
  class Focus : public View {
   public:
    // Accepting focus lets makeFirstResponder below put this view at the start of the walk.
    bool acceptsFirstResponder() const override { return true; }
  };
  auto controller = make<ViewController>();
  controller->view()->setFrame({0, 100, 300, 100});
  window->contentView()->addSubview(controller->view());
  auto focus = make<Focus>();
  controller->view()->addSubview(focus);
  ASSERT_TRUE(window->makeFirstResponder(focus));

  std::vector<std::string> heard;
  controller->setActionHandler("onQuit", [&](const std::shared_ptr<Object>& sender) {
    heard.push_back(sender == button ? "controller from button" : "controller");
  });
  // The window answers to the same name, so a walk that went on past the controller would add a
  // second entry to heard.
  window->setActionHandler("onQuit", [&](const auto&) { heard.push_back("window"); });
  button->setAction("onQuit");
  // The walk starts at the focused view, not at the clicked button, which only travels along as
  // the sender.
  click(window, {20, 20});
  EXPECT_EQ(heard, (std::vector<std::string>{"controller from button"}));

  // A typed action gets the click instead, and only it.
  test::ActionLog log;
  // The name onQuit stays set; sendAction looks at the callback first and returns before the name
  // is sent, so heard keeps its single entry.
  button->setOnAction(log.action());
  click(window, {20, 20});
  EXPECT_EQ(log.senders, std::vector<std::shared_ptr<Object>>{button});
  EXPECT_EQ(heard.size(), 1u);

  // Nobody answering: the send reports it.
  EXPECT_FALSE(Application::shared().sendAction("nobody", nullptr, nullptr));
}

TEST_F(ControlTest, MouseUpOutsideSendsNothingAndDisabledControlsIgnoreClicks) {
  test::ActionLog log;
  button->setOnAction(log.action());

  // The press, drag and release are sent one by one so that the highlight can be checked between
  // them.
  send(window, EventType::leftMouseDown, {20, 20});
  EXPECT_TRUE(button->isHighlighted());
  send(window, EventType::leftMouseDragged, {150, 150});
  EXPECT_FALSE(button->isHighlighted());
  send(window, EventType::leftMouseUp, {150, 150});
  EXPECT_TRUE(log.senders.empty());

  // Dragging back in before release still counts.
  send(window, EventType::leftMouseDown, {20, 20});
  send(window, EventType::leftMouseDragged, {150, 150});
  // No drag reports the way back in, so the highlight is still off here. The release tests its own
  // location, and (30, 20) is inside, so the click counts.
  send(window, EventType::leftMouseUp, {30, 20});
  EXPECT_EQ(log.senders.size(), 1u);

  button->setEnabled(false);
  click(window, {20, 20});
  // The count stays at the one click from before the control was disabled.
  EXPECT_EQ(log.senders.size(), 1u);
}

// The owner holds the control through its views, so the control must not
// hold the owner; a click after the owner went does nothing.
TEST_F(ControlTest, AWeakActionReachesItsOwnerWhileItLivesAndNeverKeepsItAlive) {
  // The two methods cover both shapes weakAction is given here, one that takes the sender and one
  // that takes nothing.
  struct Owner {
    void pressed(Control& sender) { senders.push_back(&sender); }
    void tapped() { ++taps; }
    std::vector<Control*> senders;
    int taps = 0;
  };
  auto owner = std::make_shared<Owner>();
  auto other = make<Button>();
  button->setOnAction(weakAction(owner, &Owner::pressed));
  other->setOnAction(weakAction(owner, &Owner::tapped));
  click(window, {20, 20});
  other->performClick();
  EXPECT_EQ(owner->senders, std::vector<Control*>{button.get()});
  EXPECT_EQ(owner->taps, 1);

  std::weak_ptr<Owner> gone = owner;
  owner.reset();
  EXPECT_TRUE(gone.expired()) << "the actions must not own their owner";
  // No expectation follows these calls: they have to return without touching the owner, which no
  // longer exists.
  click(window, {20, 20});
  other->performClick();
}

TEST_F(ControlTest, AnActionMayReplaceItselfAndDropTheLastOwnerOfItsControl) {
  int first = 0, second = 0;
  std::weak_ptr<Button> weak = button;
  // Removing the button from its superview and resetting the fixture's pointer leaves sendAction's
  // own reference to keep the control alive while the rest of this callback runs.
  button->setOnAction([&](Control& sender) {
    sender.removeFromSuperview();
    button.reset();
    sender.setOnAction([&](Control&) { ++second; });
    // Both the control and this action live until the action returned.
    EXPECT_TRUE(sender.isEnabled());
    // first is reached through the running closure's capture, which would already be destroyed
    // here if sendAction ran onAction_ itself and not a copy.
    ++first;
  });
  // A raw pointer, so that the test does not hold the control alive and the weak pointer can
  // expire.
  Control* raw = button.get();
  raw->performClick();
  EXPECT_EQ(first, 1);
  // The replacement was stored but never run; the click in progress finishes with the action it
  // began with.
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(weak.expired());
}

TEST_F(ControlTest, ButtonTypesTurnTheirStateBeforeTheActionGoesOut) {
  std::vector<ControlState> statesSeen;
  // Reads the state at the moment the action runs. If clickCompleted came after sendAction, the
  // two clicks would record off and then on.
  button->setOnAction([&](Control&) { statesSeen.push_back(button->state()); });
  button->setButtonType(ButtonType::pushOnPushOff);
  click(window, {20, 20});
  click(window, {20, 20});
  EXPECT_EQ(statesSeen, (std::vector<ControlState>{ControlState::on, ControlState::off}));
  button->setButtonType(ButtonType::radio);
  click(window, {20, 20});
  // A second click leaves a radio button on, where pushOnPushOff would have turned it off again.
  click(window, {20, 20});
  EXPECT_EQ(button->state(), ControlState::on);
}

TEST_F(ControlTest, KeyEquivalentsReachButtonsAndThenTheMainMenu) {
  test::ActionLog log;
  auto target = make<ActionRecorder>();
  target->handle("quit");
  button->setOnAction(log.action());
  button->setKeyEquivalent("\r");
  auto menu = make<Menu>();
  auto quit = make<MenuItem>("Quit", "quit", "q");
  // With a target of its own the item does not depend on which view has focus.
  quit->setTarget(target);
  menu->addItem(quit);
  Application::shared().setMainMenu(menu);

  auto& app = Application::shared();
  app.sendEvent(Event::key(EventType::keyDown, window, keycode::q, "q", modifier::command));
  // The extra option key must keep this event from matching the item, so two key events leave one
  // quit in received.
  app.sendEvent(Event::key(EventType::keyDown, window, keycode::q, "q", modifier::command | modifier::option));
  EXPECT_EQ(target->received, (std::vector<Action>{"quit"}));
  // Return with no modifiers goes through the window's views.
  EXPECT_TRUE(log.senders.empty());
  // Handed straight to the window, so this checks the search through its views without the
  // application's dispatch.
  EXPECT_TRUE(window->performKeyEquivalent(Event::key(EventType::keyDown, window, keycode::returnKey, "\r")));
  EXPECT_EQ(log.senders, std::vector<std::shared_ptr<Object>>{button});
}

// Puts all callbacks into one list so that their order relative to each other can be compared.
// doCommand claims a command only when swallowReturn is set and the command is insertNewline:, and
// otherwise leaves it to the editor.
class Recorder : public TextFieldDelegate {
 public:
  void controlTextDidBeginEditing(TextField&) override { log.push_back("begin"); }
  void controlTextDidChange(TextField& f) override { log.push_back("change:" + f.stringValue()); }
  void controlTextDidEndEditing(TextField&) override { log.push_back("end"); }
  bool doCommand(TextField&, std::string_view command) override {
    log.push_back(std::string("command:") + std::string(command));
    return swallowReturn && command == "insertNewline:";
  }
  std::vector<std::string> log;
  bool swallowReturn = false;
};

// Accepts only letters, as a user-name field does at its ends.
class LettersOnly : public Formatter {
 public:
  // any_cast throws if the value holds something other than a std::string, which is what
  // getObjectValue stores.
  std::string stringForObjectValue(const std::any& v) const override { return std::any_cast<std::string>(v); }
  bool getObjectValue(std::any& v, const std::string& text) const override {
    v = text;
    return true;
  }
  bool isPartialStringValid(const std::string& proposed) override {
    // Looking at the last character is enough while keys append at the end: "ab " is refused for
    // its space. Empty text passes so that everything can be deleted. The cast matters because
    // isalpha is undefined for negative char values.
    return proposed.empty() || std::isalpha(static_cast<unsigned char>(proposed.back()));
  }
};

TEST_F(ControlTest, TextFieldEditsThroughTheFieldEditorWithDelegateAndFormatter) {
  auto field = TextField::textFieldWithString("");
  field->setFrame({10, 100, 200, 24});
  field->setPlaceholderString("Email");
  window->contentView()->addSubview(field);
  auto delegate = std::make_shared<Recorder>();
  field->setDelegate(delegate);
  field->setFormatter(make<LettersOnly>());
  test::ActionLog log;
  field->setOnAction(log.action());

  // The field spans y 100 to 124, so this click lands in it and starts the editing.
  click(window, {20, 110});
  auto editor = field->currentEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(window->firstResponder(), editor);
  auto& app = Application::shared();
  // The key code is 0 for each of these, so what is typed has to come from the characters.
  for (const char* c : {"a", "b", " ", "c"}) app.sendEvent(Event::key(EventType::keyDown, window, 0, c));
  EXPECT_EQ(field->stringValue(), "abc") << "the formatter refused the space";
  app.sendEvent(Event::key(EventType::keyDown, window, keycode::deleteKey, ""));
  EXPECT_EQ(field->stringValue(), "ab");
  app.sendEvent(Event::key(EventType::keyDown, window, keycode::returnKey, "\r"));
  // The refused space leaves no change entry between "ab" and "abc". Each command is offered to
  // the delegate before its effect: deleteBackward: comes ahead of change:ab, and insertNewline:
  // ahead of end.
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"begin", "change:a", "change:ab", "change:abc",
                                                     "command:deleteBackward:", "change:ab",
                                                     "command:insertNewline:", "end"}));
  EXPECT_EQ(log.senders, std::vector<std::shared_ptr<Object>>{field});
  EXPECT_FALSE(field->isEditing());

  // A delegate that handles Return keeps the editing going.
  delegate->swallowReturn = true;
  // Return ended the first round of editing, so focus is given again to start a second one.
  window->makeFirstResponder(field);
  app.sendEvent(Event::key(EventType::keyDown, window, keycode::returnKey, "\r"));
  EXPECT_TRUE(field->isEditing());
}

TEST_F(ControlTest, FieldEditorAnswersEditingActionsThroughTheChain) {
  auto field = TextField::textFieldWithString("secret");
  field->setFrame({10, 100, 200, 24});
  window->contentView()->addSubview(field);
  // Begins editing with the whole text selected, which is why copy below yields all of "secret"
  // and paste replaces it instead of adding to it.
  field->selectText();
  auto& app = Application::shared();
  EXPECT_TRUE(app.sendAction("copy:", nullptr, field));
  EXPECT_EQ(Pasteboard::general().string(), "secret");
  Pasteboard::general().setString("new");
  EXPECT_TRUE(app.sendAction("paste:", nullptr, field));
  EXPECT_EQ(field->stringValue(), "new");
  EXPECT_TRUE(app.sendAction("undo:", nullptr, field));
  EXPECT_EQ(field->stringValue(), "secret");
  EXPECT_TRUE(app.sendAction("redo:", nullptr, field));
  EXPECT_EQ(field->stringValue(), "new");
  // Takes the editor away, and with it the responder that answered these actions.
  field->abortEditing();
  EXPECT_FALSE(app.sendAction("copy:", nullptr, field)) << "no editor, nobody copies";
}

TEST_F(ControlTest, SecureFieldShowsBulletsAndLabelsMeasureTheirText) {
  auto secure = make<SecureTextField>();
  secure->setStringValue("pässword");
  // The password has eight letters but more than eight bytes in UTF-8. Eight bullets of three
  // bytes make 24, so a bullet per byte would fail here.
  EXPECT_EQ(secure->cell()->displayedText().size(), 8 * std::string("\u2022").size());
  auto label = TextField::labelWithString("Quit");
  auto longer = TextField::labelWithString("Quit the application");
  EXPECT_GT(label->intrinsicContentSize().width, 0);
  EXPECT_GT(longer->intrinsicContentSize().width, label->intrinsicContentSize().width);
  // "Quit" fits into 500 points, so there is nothing to expand and the frame is empty; at 5 points
  // it does not fit.
  EXPECT_EQ(label->expansionFrameWithFrame({0, 0, 500, 20}), Rect{});
  EXPECT_FALSE(label->expansionFrameWithFrame({0, 0, 5, 20}).isEmpty());
}

// Sizes are kept between layout passes; each change of text or font must
// still be measured anew.
TEST_F(ControlTest, MeasuredSizesFollowTheTextAndTheFont) {
  auto label = TextField::labelWithString("Quit");
  // A local button that hides the fixture's; it is never put into a window, as measuring needs
  // none.
  auto button = make<Button>();
  button->setTitle("Quit");
  for (const auto& control : std::vector<std::shared_ptr<Control>>{label, button}) {
    const Size first = control->intrinsicContentSize();
    // Asking twice without a change in between must give the same size, whether it was kept or
    // measured again.
    EXPECT_EQ(control->intrinsicContentSize(), first);
    // Labels and buttons change their text through different setters, so the cast picks the one
    // that applies.
    if (auto field = std::dynamic_pointer_cast<TextField>(control)) field->setStringValue("Quit the application");
    if (auto b = std::dynamic_pointer_cast<Button>(control)) b->setTitle("Quit the application");
    const Size longer = control->intrinsicContentSize();
    EXPECT_GT(longer.width, first.width);
    control->setFont(quartz::Font::system(26));
    EXPECT_GT(control->intrinsicContentSize().width, longer.width);
    EXPECT_GT(control->intrinsicContentSize().height, first.height);
    // textLayerFrame places the text by the cell's line height, so that value has to follow the
    // font as well.
    EXPECT_GT(control->cell()->lineHeight(), quartz::fontMetrics(quartz::Font::system(13)).lineHeight);
  }
}

TEST_F(ControlTest, AWrappingLabelIsAsTallAsItsLinesAndShowsThemFromItsTop) {
  const auto font = quartz::Font::system(12);
  const double line = quartz::measureText("x", font).height;
  const std::string longLine = "notes that take more than one line at the label's width";
  // At 0.8 of its full width the long line needs a second line but not a third, which gives the
  // counts in the table: 2 + 2 = 4 and 2 + 1 = 3.
  const double width = quartz::measureText(longLine, font).width * 0.8;
  // Two long lines wrap into four; a break of its own adds none.
  const struct {
    std::string text;
    int lines;
  } cases[] = {{longLine + "\n" + longLine, 4}, {"one\ntwo\nthree", 3}, {longLine + "\nend", 3}};
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(text);
    auto label = TextField::labelWithString(text);
    label->setFont(font);
    label->setUsesSingleLineMode(false);
    label->setPreferredMaxLayoutWidth(width);
    const Size size = label->intrinsicContentSize();
    EXPECT_NEAR(size.height, lines * line, 1.0);
    // The top edge stays at y 100 whatever the height, since y runs upwards.
    label->setFrame({0, 100 - size.height, size.width, size.height});
    window->contentView()->addSubview(label);
    window->updateIfNeeded();
    std::shared_ptr<quartz::Layer> shown;
    // syncTextLayer names its layer "text", which tells it apart from other sublayers.
    for (const auto& sublayer : label->layer()->sublayers())
      if (sublayer->name() == "text") shown = sublayer;
    ASSERT_TRUE(shown);
    // Control's own textLayerFrame centres a single line. With four lines of height h that would
    // end at 2.5h, not at 4h, so this fails if a wrapping label falls back to it.
    EXPECT_NEAR(shown->frame().maxY(), size.height, 1.0) << "the first line at the top, not half the text below it";
    EXPECT_NEAR(shown->frame().height(), lines * line, 1.0);
    EXPECT_EQ(label->expansionFrameWithFrame(label->frame()), Rect{}) << "its lines fit its own size";
    EXPECT_FALSE(label->expansionFrameWithFrame({0, 0, size.width, line}).isEmpty()) << "one line has no room for them";
    // Taken out again so that the next case's label is alone at this spot.
    label->removeFromSuperview();
  }
}

TEST_F(ControlTest, ATruncatingLabelTooLongForItsWidthEndsInAnEllipsisThatFits) {
  const auto font = quartz::Font::system(13);
  const std::string title = "Planned maintenance this weekend in three of our busiest locations";
  // The 4 points of slack keep the "wide enough" case clear of rounding at the exact width.
  const double wide = quartz::measureText(title, font).width + 4;
  const struct {
    const char* name;
    LineBreakMode mode;
    double width;
    bool cut;
  } cases[] = {
      {"too narrow", LineBreakMode::truncatingTail, 120, true},
      {"wide enough", LineBreakMode::truncatingTail, wide, false},
      {"clipping", LineBreakMode::clipping, 120, false},
      {"wrapping", LineBreakMode::wordWrapping, 120, false},
  };
  // Only truncatingTail may shorten the string; the clipping and wrapping cases are just as narrow
  // as the first one but must hand the full title to the layer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto label = TextField::labelWithString(title);
    label->setFont(font);
    label->setLineBreakMode(c.mode);
    label->setFrame({0, 100, c.width, 20});
    window->contentView()->addSubview(label);
    window->updateIfNeeded();
    auto shown = std::dynamic_pointer_cast<quartz::TextLayer>(test::textLayerOf(*label));
    ASSERT_NE(shown, nullptr);
    if (!c.cut) {
      EXPECT_EQ(shown->string(), title);
    } else {
      const std::string& text = shown->string();
      ASSERT_TRUE(text.ends_with("\u2026")) << text;
      // The ellipsis is three bytes in UTF-8, so its size is taken from the string. The title is
      // plain ASCII, so one byte more than kept is exactly one letter more.
      const std::string kept = text.substr(0, text.size() - std::string("\u2026").size());
      EXPECT_TRUE(title.starts_with(kept)) << text;
      EXPECT_LE(quartz::measureText(text, font).width, c.width) << "the ellipsis stays inside the label";
      // One more letter would not have fitted.
      EXPECT_GT(quartz::measureText(title.substr(0, kept.size() + 1) + "\u2026", font).width, c.width - 0.5);
    }
    // The cut string goes to the text layer alone; the cell keeps the full title, so a wider frame
    // can show it again.
    EXPECT_EQ(label->stringValue(), title) << "only what is shown is cut";
    label->removeFromSuperview();
  }
}

}  // namespace
}  // namespace vessora::appkit
