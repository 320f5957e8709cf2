// Environment checks beyond the contract: the step of the administrator
// check that works on a given token (so that any token can be checked).
#pragma once

// Runs the access check of a descriptor that grants read access to the
// built-in Administrators group only, against hToken (an impersonation token,
// as a HANDLE). True when access is granted; false on any failure.
bool CheckAdministratorToken(void* hToken);
