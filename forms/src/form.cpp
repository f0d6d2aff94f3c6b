/*
 * TForm wraps FormWindow, a double-buffered FLTK window that reports paints, navigation keys,
 * close-box presses and window-manager moves back to its form. Border style, border icons and
 * bounds set the window's size range, and once the window is shown they also set Motif hints on
 * its X window. ShowForm fits the controls, places a newly shown window, shows it and focuses the
 * first control it can. ShowModal does the same inside a modal loop, with a scope guard that hides
 * the window however the loop ends. The first paint after each new show queues a call that syncs
 * with the X server and then calls NotifyFormShown.
 */
#include "event_source.h"
#include "fltk_support.h"
#include "forms/buttons.h"
#include "forms/forms.h"
#include "kernel/thread_rules.h"
#include "seams.h"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

namespace forms {

namespace {

// Names registered in StaticClass for the BorderStyle, BorderIcons and Position properties.
constexpr const char* kBorderStyleNames[] = {"bsNone",   "bsSingle",     "bsSizeable",
                                             "bsDialog", "bsToolWindow", "bsSizeToolWin"};
constexpr const char* kBorderIconNames[] = {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"};
constexpr const char* kPositionNames[] = {
    "poDesigned",     "poDefault",       "poDefaultPosOnly", "poDefaultSizeOnly",
    "poScreenCenter", "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"};

// The Motif window manager hints: the de-facto way to ask for a frame without some of its boxes.
struct MotifHints {
  // Five fields, written as the five 32-bit items of the _MOTIF_WM_HINTS property, which Xlib
  // takes as longs.
  unsigned long flags;
  unsigned long functions;
  unsigned long decorations;
  long input_mode;
  unsigned long status;
};
// Flag bits that tell the window manager to read the functions field and the decorations field.
constexpr unsigned long kHintsFunctions = 1, kHintsDecorations = 2;
constexpr unsigned long kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16,
                        kFuncClose = 32;
constexpr unsigned long kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16,
                        kDecorMinimize = 32, kDecorMaximize = 64;

// Only bsSizeable and bsSizeToolWin can be resized; bsNone counts as fixed too.
bool FixedSize(TFormBorderStyle style) {
  return style != TFormBorderStyle::bsSizeable && style != TFormBorderStyle::bsSizeToolWin;
}

}  // namespace

// The form's window: draws the form, routes the close box and the dialog keys to the form, and
// keeps the form's Left/Top in step when the window manager moves the window.
class TForm::FormWindow : public Fl_Double_Window {
 public:
  // resizable(nullptr) keeps FLTK from scaling the child widgets when the window changes size.
  FormWindow() : Fl_Double_Window(320, 240) {
    box(FL_FLAT_BOX);
    resizable(nullptr);
    callback(&FormWindow::CloseCallback);
  }

  TForm* form = nullptr;

  // paint_count_ counts every paint. WindowPainted runs only until painted_ is set, and ShowForm
  // clears painted_ each time the window is newly shown.
  void draw() override {
    Fl_Double_Window::draw();
    if (form != nullptr) ++form->paint_count_;
    if (form != nullptr && !form->painted_) {
      detail::Guarded([this] { form->WindowPainted(); });
    }
  }

  // Keys held with Ctrl, Alt or Meta go straight to FLTK. Shift is passed along so that Tab moves
  // backwards.
  int handle(int event) override {
    int used = 0;
    detail::Guarded([&] {
      if (form != nullptr && (event == FL_KEYBOARD || event == FL_SHORTCUT) &&
          (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == 0 &&
          form->HandleNavigationKey(Fl::event_key(), (Fl::event_state() & FL_SHIFT) != 0)) {
        used = 1;
        return;
      }
      used = Fl_Double_Window::handle(event);
    });
    return used;
  }

  // Runs both when the form resizes the window and when the window manager moves it. WindowMoved
  // stores the new geometry in the form's fields directly.
  void resize(int x, int y, int w, int h) override {
    Fl_Double_Window::resize(x, y, w, h);
    if (form != nullptr) form->WindowMoved(x, y, w, h);
  }

 private:
  static void CloseCallback(Fl_Widget* widget, void*) {
    auto* self = static_cast<FormWindow*>(widget);
    detail::Guarded([self] {
      if (self->form == nullptr) return;
      // FLTK sends Escape to the window callback; on the platform Escape only reaches a Cancel
      // button (HandleNavigationKey has had its chance already).
      if ((Fl::event() == FL_SHORTCUT || Fl::event() == FL_KEYBOARD) &&
          Fl::event_key() == FL_Escape) {
        return;
      }
      self->form->CloseBoxPressed();
    });
  }
};

// Built once, on first call, as a function-local static.
const vcl::ClassInfo& TForm::StaticClass() {
  static const vcl::ClassInfo info = vcl::DescribeClass<TForm, TWinControl>("TForm", [](auto& t) {
    using T = TForm;
    t.SetOf("BorderIcons", &T::BorderIcons, &T::SetBorderIcons, kBorderIconNames)
        .Default(TBorderIcons{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize,
                              TBorderIcon::biMaximize});
    t.Enum("BorderStyle", &T::BorderStyle, &T::SetBorderStyle, kBorderStyleNames)
        .Default(TFormBorderStyle::bsSizeable);
    t.String("Caption", &T::Caption, &T::SetCaption);
    t.Integer("ClientHeight", &T::ClientHeight, &T::SetClientHeight);
    t.Integer("ClientWidth", &T::ClientWidth, &T::SetClientWidth);
    t.Integer("Color", &T::Color, &T::SetColor).Idents(ColorIdents()).Default(clBtnFace);
    t.Object("Font", [](const T& c) { return c.Font(); });
    t.Boolean("OldCreateOrder", &T::OldCreateOrder, &T::SetOldCreateOrder);
    t.Enum("Position", &T::Position, &T::SetPosition, kPositionNames)
        .Default(TPosition::poDesigned);
    t.Integer("PixelsPerInch", &T::PixelsPerInch, &T::SetPixelsPerInch);
    t.Integer("TextHeight", &T::TextHeight, &T::SetTextHeight);
  });
  return info;
}

// The window is created before the base class receives it. self_ is the target of the weak
// pointers that queued calls hold.
TForm::TForm(vcl::TComponent* owner)
    : TWinControl(owner, detail::MakeWidget<FormWindow>()),
      window_(static_cast<FormWindow*>(Widget())),
      self_(std::make_shared<TForm*>(this)) {
  RegisterFormsClasses();
  window_->form = this;
  visible_ = false;  // a form is hidden until shown
  parent_font_ = false;
  ApplyColor();
}

// form is cleared before hide() so that callbacks raised while hiding do not reach a form being
// destroyed. Resetting self_ makes any queued WindowPainted call a no-op.
TForm::~TForm() {
  Destroying();
  window_->form = nullptr;
  window_->hide();
  self_.reset();
}

Fl_Window* TForm::Window() const noexcept {
  return window_;
}

Fl_Group* TForm::Container() const {
  return window_;
}

// Returns 0 until the window is shown, since no X window exists before that.
unsigned long TForm::XWindowId() const {
  return window_->shown() ? static_cast<unsigned long>(fl_xid(window_)) : 0;
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  border_style_ = style;
  ApplyBorder();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  border_icons_ = icons;
  ApplyBorder();
}

// Border settings are applied again so that a fixed-size window's size range follows the new size.
void TForm::SetBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
  ApplyBorder();
}

void TForm::UpdateWidgetGeometry() {
  // FLTK windows need a positive size, so zero or negative sizes become 1. The children are then
  // placed inside the window.
  window_->resize(Left(), Top(), std::max(1, Width()), std::max(1, Height()));
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->UpdateWidgetGeometry();
}

void TForm::CaptionChanged() {
  window_->copy_label(Caption().c_str());
}

void TForm::ColorChanged() {
  TWinControl::ColorChanged();
  window_->redraw();
}

// A fixed style locks the size to the current width and height, while a sizeable one allows
// anything from 1x1. The hints need an X window, so nothing is sent before the window is shown;
// ShowForm calls this again after show().
void TForm::ApplyBorder() {
  const int w = std::max(1, Width());
  const int h = std::max(1, Height());
  if (FixedSize(border_style_)) {
    window_->size_range(w, h, w, h);
  } else {
    window_->size_range(1, 1);
  }
  window_->border(border_style_ != TFormBorderStyle::bsNone);
  if (!window_->shown()) return;
  MotifHints hints{};
  hints.flags = kHintsFunctions | kHintsDecorations;
  hints.functions = kFuncMove | kFuncClose;
  hints.decorations = kDecorBorder | kDecorTitle | kDecorMenu;
  if (!FixedSize(border_style_)) {
    hints.functions |= kFuncResize;
    hints.decorations |= kDecorResize;
  }
  const bool dialog = border_style_ == TFormBorderStyle::bsDialog;
  // A dialog never gets minimize or maximize. A fixed-size style never gets maximize, so bsSingle
  // with biMaximize shows no maximize box.
  if (!dialog && border_icons_.Contains(TBorderIcon::biMinimize)) {
    hints.functions |= kFuncMinimize;
    hints.decorations |= kDecorMinimize;
  }
  if (!dialog && !FixedSize(border_style_) && border_icons_.Contains(TBorderIcon::biMaximize)) {
    hints.functions |= kFuncMaximize;
    hints.decorations |= kDecorMaximize;
  }
  const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, fl_xid(window_), atom, atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hints), 5);
}

// All four centring choices centre the form on the work area. The default choices leave the
// window's position to the window manager.
void TForm::PlaceOnScreen() {
  switch (position_) {
    case TPosition::poScreenCenter:
    case TPosition::poDesktopCenter:
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
      const TRect area = ScreenWorkArea();
      SetBounds(area.left + (area.width - Width()) / 2, area.top + (area.height - Height()) / 2,
                Width(), Height());
      window_->position(Left(), Top());  // also when unchanged: placed by us, not the WM
      break;
    }
    case TPosition::poDefault:
    case TPosition::poDefaultPosOnly:
    case TPosition::poDefaultSizeOnly:
      window_->free_position();
      break;
    case TPosition::poDesigned:
      window_->position(Left(), Top());
      break;
  }
}

void TForm::FitControls(TWinControl& container) {
  for (int i = 0; i < container.ControlCount(); ++i) {
    TControl* control = container.Controls(i);
    control->AdjustSize();
    if (auto* nested = dynamic_cast<TWinControl*>(control)) FitControls(*nested);
  }
}

// was_shown keeps a form that is already on screen from being placed again or having its focus
// reset. ApplyBorder runs after show() because the hints need the X window.
void TForm::ShowForm() {
  detail::EnsureDisplay();
  FitControls(*this);
  const bool was_shown = window_->shown() && window_->visible();
  if (!was_shown) {
    PlaceOnScreen();
    painted_ = false;
  }
  visible_ = true;
  window_->show();
  ApplyBorder();
  if (!was_shown) FocusFirst();
}

// While the form is loading only the flag is stored; Loaded shows the form later.
void TForm::SetVisible(bool visible) {
  if (IsLoading()) {
    visible_ = visible;
    return;
  }
  if (visible) {
    ShowForm();
  } else {
    visible_ = false;
    window_->hide();
  }
}

void TForm::Loaded() {
  TWinControl::Loaded();
  // A form stored as visible is shown once it is read, as on the platform.
  if (visible_ && !IsDesigning()) {
    visible_ = false;
    ShowForm();
  }
}

// The Hide guard's destructor runs on a normal return and when an exception is thrown, so the
// modal flag and the window never outlive this call.
TModalResult TForm::ShowModal() {
  OU_RULE_MAIN_THREAD("TForm::ShowModal");
  if (window_->shown() && window_->visible()) {
    throw EInvalidOperation("Cannot make a visible window modal");
  }
  modal_result_ = mrNone;
  modal_ = true;
  // Hidden again however the loop ends, an exception of a handler included.
  struct Hide {
    TForm* form;
    ~Hide() {
      form->modal_ = false;
      form->visible_ = false;
      form->window_->hide();
      form->window_->clear_modal_states();
    }
  } hide{this};
  window_->set_modal();
  ShowForm();
  detail::RunModalLoop([this] { return modal_result_ != mrNone; });
  if (modal_result_ == mrNone) modal_result_ = mrCancel;  // the application was terminated
  return modal_result_;
}

// In a modal loop, setting mrCancel ends RunModalLoop, and the ShowModal guard then hides the
// window.
void TForm::Close() {
  if (modal_) {
    modal_result_ = mrCancel;
  } else {
    SetVisible(false);
  }
}

void TForm::CloseBoxPressed() {
  Close();
}

void TForm::WindowMoved(int x, int y, int w, int h) {
  left_ = x;
  top_ = y;
  width_ = w;
  height_ = h;
}

// Uses the window's actual position once it is shown, which the window manager may have changed.
TPoint TForm::ScreenPosition() const {
  if (window_->shown()) return TPoint{window_->x(), window_->y()};
  return TPoint{Left(), Top()};
}

TWinControl* TForm::ActiveControl() const {
  for (TWinControl* control : TabList()) {
    if (control->Focused()) return control;
  }
  return nullptr;
}

void TForm::FocusFirst() {
  for (TWinControl* control : TabList()) {
    if (control->CanFocus()) {
      control->SetFocus();
      return;
    }
  }
}

// Tab cycles through the controls that can take focus. With n = 3 and focus on index 2, Tab goes
// to 0 and Shift+Tab from 0 goes to 2. With nothing focused, Tab picks 0 (-1+1) and Shift+Tab
// picks n-1. Returns false when the key was not used.
bool TForm::HandleNavigationKey(int key, bool shift) {
  std::vector<TWinControl*> list = TabList();
  if (key == FL_Tab) {
    std::erase_if(list, [](TWinControl* c) { return !c->CanFocus(); });
    if (list.empty()) return false;
    const auto current =
        std::find_if(list.begin(), list.end(), [](TWinControl* c) { return c->Focused(); });
    const auto n = static_cast<std::ptrdiff_t>(list.size());
    std::ptrdiff_t index = current == list.end() ? (shift ? 0 : -1) : current - list.begin();
    index = (index + (shift ? n - 1 : 1)) % n;
    list[static_cast<std::size_t>(index)]->SetFocus();
    return true;
  }
  if (key == FL_Enter || key == FL_KP_Enter || key == FL_Escape) {
    const bool escape = key == FL_Escape;
    TBitBtn* target = nullptr;
    for (TWinControl* control : list) {
      auto* button = dynamic_cast<TBitBtn*>(control);
      if (button == nullptr || !button->CanFocus()) continue;
      if (!escape && button->Focused()) {
        target = button;  // Enter clicks the focused button first
        break;
      }
      // Keeps the first Cancel button (for Escape) or Default button (for Enter) in tab order. The
      // loop goes on, though, so for Enter a focused button found later still wins.
      if (target == nullptr && (escape ? button->Cancel() : button->Default())) target = button;
    }
    if (target == nullptr) return false;
    target->Click();
    return true;
  }
  return false;
}

void TForm::WindowPainted() {
  painted_ = true;
  // The X server may not have shown everything yet: let the seam run from the loop, after a
  // round trip.
  std::weak_ptr<TForm*> weak = self_;
  QueueCall([weak] {
    const std::shared_ptr<TForm*> alive = weak.lock();
    // The form was destroyed before the call ran, so there is nothing to report.
    if (!alive) return;
    Fl::flush();
    XSync(fl_display, False);
    detail::NotifyFormShown(**alive);
  });
}

}  // namespace forms
