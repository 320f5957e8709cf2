// Turns the WOW64 file-system redirection off for the life of the object
// (the calling thread only), where the system has it; a no-op elsewhere.
#pragma once

class CFsRedirectionGuard {
 public:
  typedef int(__stdcall* DISABLE_PROC)(void** ppOldValue);
  typedef int(__stdcall* REVERT_PROC)(void* pOldValue);

  // Begin: looks both functions up in the loaded "kernel32".
  CFsRedirectionGuard();
  // Begin with the two functions given (either may be null).
  CFsRedirectionGuard(DISABLE_PROC pfnDisable, REVERT_PROC pfnRevert);
  ~CFsRedirectionGuard();
  CFsRedirectionGuard(const CFsRedirectionGuard&) = delete;
  CFsRedirectionGuard& operator=(const CFsRedirectionGuard&) = delete;

  // End: turns redirection back on if begin turned it off. Runs at most once.
  void End();
  bool IsActive() const { return m_bActive; }

 private:
  void Begin();

  DISABLE_PROC m_pfnDisable;
  REVERT_PROC m_pfnRevert;
  void* m_pOldValue = nullptr;
  bool m_bActive = false;
};
