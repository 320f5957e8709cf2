/*
 * Both constructors settle the two function pointers, then call Begin, which saves the old value
 * that End, called early or by the destructor, hands back.
 */
#include "search/FsRedirectionGuard.h"

#include <windows.h>

CFsRedirectionGuard::CFsRedirectionGuard() : m_pfnDisable(nullptr), m_pfnRevert(nullptr) {
  // Already loaded in every process; looked up by name because 32-bit systems
  // without WOW64 lack both functions.
  if (HMODULE hKernel = GetModuleHandleA("kernel32")) {
    m_pfnDisable = reinterpret_cast<DISABLE_PROC>(
        reinterpret_cast<void*>(GetProcAddress(hKernel, "Wow64DisableWow64FsRedirection")));
    m_pfnRevert = reinterpret_cast<REVERT_PROC>(
        reinterpret_cast<void*>(GetProcAddress(hKernel, "Wow64RevertWow64FsRedirection")));
  }
  Begin();
}

CFsRedirectionGuard::CFsRedirectionGuard(DISABLE_PROC pfnDisable, REVERT_PROC pfnRevert)
    : m_pfnDisable(pfnDisable), m_pfnRevert(pfnRevert) {
  Begin();
}

CFsRedirectionGuard::~CFsRedirectionGuard() { End(); }

void CFsRedirectionGuard::Begin() {
  // A null pointer is never called, and a zero result leaves the object inactive, so End then does
  // nothing.
  m_bActive = m_pfnDisable != nullptr && m_pfnDisable(&m_pOldValue) != 0;
}

void CFsRedirectionGuard::End() {
  if (m_pfnRevert && m_bActive) {
    m_pfnRevert(m_pOldValue);
    // Cleared so that the destructor does not revert again after an explicit End.
    m_bActive = false;
  }
}
