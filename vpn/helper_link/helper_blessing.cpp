/*
 * Turns the yes-or-no answer of a HelperBlessing into a future that succeeds only when the helper
 * is installed.
 */
#include "vpn/helper_link/helper_blessing.h"

namespace vessora {

FuturePtr<Void> blessHelper(const std::shared_ptr<HelperBlessing>& blessing, std::string label,
                            std::function<void(bool)> installed) {
  if (!blessing) {
    installed(false);
    return Future<Void>::withError(FutureError::none);
  }
  return Future<Void>::make([&](const Future<Void>::Complete& complete) {
    blessing->bless(std::move(label))->observe([installed, complete](const Result<bool>& blessed) {
      // The value is read only after a success, so an error and a plain false both count as not
      // installed.
      const bool done = blessed.isSuccess() && blessed.value();
      installed(done);
      // Why it failed is not shown to the user.
      if (!done) return complete(Error(FutureError::none));
      complete(Void{});
    });
  });
}

}  // namespace vessora
