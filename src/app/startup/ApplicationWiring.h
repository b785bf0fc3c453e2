#pragma once
// What the application connects to its controller before the launch, in one
// place: main calls it, and so do the window's tests and benchmark, so that
// what they measure and check is the program users run.
class BMController;

// Hands the event log's roll-over to the backup writer, makes the temporary
// folder and the window's toolbar, arms the lock, and quits through the
// controller once the last window has closed.
void wireApplication(BMController& controller);
