// The responsiveness check made while data flows: it lets the front end handle its window
// and turns a cancel into the end of the run.
#pragma once

// Called after every block of data read or written: after a 100 ms grace, ends the run with
// 255 once it is cancelled, and otherwise dispatches one window message.
void KeepResponsive();
// Starts the grace period over (a new run).
void ResetKeepResponsive();
