/*
 * Starts a file through the desktop shell's automation object rather than from this process.
 * desktopShell walks from the ShellWindows entry of the desktop window to its top-level browser,
 * then to the active view and that view's background dispatch object, and finally to the
 * Application object, which offers ShellExecute. openThroughDesktopShell keeps COM initialised for
 * the call and asks that object to open the path, with its parent folder as working folder and a
 * normal window. Any failed step gives an empty pointer or false, and nothing is retried.
 */
#include "common/win/launch_as_user.h"

#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/handles.h"

namespace torvanel::win {
namespace {

// Owns one BSTR and frees it on destruction; copying is deleted, so it is freed exactly once.
class Bstr {
 public:
  explicit Bstr(std::string_view text) : value_(::SysAllocString(toWide(text).c_str())) {}
  ~Bstr() { ::SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

// The variant borrows the Bstr's string and is never cleared, so the Bstr must outlive every use
// of the variant and stays the one owner.
VARIANT textVariant(const Bstr& text) {
  VARIANT v;
  ::VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = text.get();
  return v;
}

// The shell's own automation object of the desktop window, which lives in the shell's process.
ComPtr<IShellDispatch2> desktopShell() {
  ComPtr<IShellWindows> windows;
  // CLSCTX_LOCAL_SERVER asks for the ShellWindows object served by another process.
  if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                windows.putVoid()))) {
    return {};
  }
  VARIANT location;
  ::VariantInit(&location);
  V_VT(&location) = VT_I4;
  V_I4(&location) = CSIDL_DESKTOP;
  VARIANT root;
  ::VariantInit(&root);
  long window = 0;
  ComPtr<IDispatch> desktop;
  // Only S_OK counts as found; any other result, or a null dispatch pointer, means there is no
  // desktop window to ask.
  if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put()) != S_OK ||
      !desktop) {
    return {};
  }
  ComPtr<IServiceProvider> services;
  ComPtr<IShellBrowser> browser;
  ComPtr<IShellView> view;
  ComPtr<IDispatch> background;
  ComPtr<IShellFolderViewDual> folderView;
  ComPtr<IDispatch> application;
  ComPtr<IShellDispatch2> shell;
  // The || chain stops at the first failure, so each pointer is used only after the step that
  // filled it succeeded; the extra null checks cover steps that may succeed without returning an
  // object.
  if (FAILED(desktop->QueryInterface(IID_IServiceProvider, services.putVoid())) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.putVoid())) ||
      FAILED(browser->QueryActiveShellView(view.put())) || !view ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid())) || !background ||
      FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.putVoid())) ||
      FAILED(folderView->get_Application(application.put())) || !application ||
      FAILED(application->QueryInterface(IID_IShellDispatch2, shell.putVoid()))) {
    return {};
  }
  return shell;
}

}  // namespace

bool openThroughDesktopShell(std::string_view path) {
  ComScope com;
  if (FAILED(com.result())) return false;
  ComPtr<IShellDispatch2> shell = desktopShell();
  if (!shell) return false;
  // The parent folder becomes the working folder of the started program.
  const Bstr file(path), folder(parentPath(path)), verb("open");
  VARIANT noArguments;
  ::VariantInit(&noArguments);
  VARIANT show;
  ::VariantInit(&show);
  V_VT(&show) = VT_I4;
  V_I4(&show) = SW_SHOWNORMAL;
  // True means only that the call returned a success code.
  return SUCCEEDED(shell->ShellExecute(file.get(), noArguments, textVariant(folder), textVariant(verb), show));
}

}  // namespace torvanel::win
