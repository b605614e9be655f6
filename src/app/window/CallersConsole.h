#pragma once

namespace t7k5 {

// On Windows the window is a GUI program, which starts without a console: what it prints for --help,
// --version or a refused argument goes to the console of the command prompt that started it, if any.
// Output that the caller redirected (to a file or a pipe) stays where it goes. Elsewhere: nothing to do.
void UseCallersConsole();

} // namespace t7k5
