#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/window.h"
#include "platform/quartz/timing_function.h"

namespace vessora {

// How a fade-in brings the window forward; `none` leaves a window that is
// already on screen, such as a child window, where it is.
enum class PresentationFunction { makeKey, makeKeyAndOrderFront, orderFront, orderFrontRegardless, none };
// How a fade-out takes it away; `none` leaves that to the completion.
enum class CloseFunction { orderOut, close, performClose, none };

void fadeIn(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::Object>& sender,
            double duration, std::shared_ptr<const quartz::TimingFunction> timingFunction, double startAlpha,
            double targetAlpha, PresentationFunction presentation, std::function<void()> completion = {});

// The close call and the completion run only while the window still
// exists when the fade ends.
void fadeOut(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::Object>& sender,
             double duration, std::shared_ptr<const quartz::TimingFunction> timingFunction, double targetAlpha,
             bool restoresAlpha, CloseFunction close, std::function<void()> completion = {});

// The action forms: from 0 to 1, key and in front, over a quarter second;
// and out to 0, ordered out, with the alpha put back afterwards so a later
// plain `orderFront` shows the window as it was.
void fadeIn(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::Object>& sender = nullptr);
void fadeOut(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::Object>& sender = nullptr);

}  // namespace vessora
