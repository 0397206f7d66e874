#pragma once
// The session bus as the keyring library reaches it.

// By default GIO ends the process when its session-bus connection closes, and the keyring library
// behind the credential store opens that connection. Call before each use of the credential
// store: from then on the program outlives the bus; what needs it (the keyring, now playing, the
// browser address) fails, and the bus's end is logged once.
void keepRunningWhenTheSessionBusEnds();
