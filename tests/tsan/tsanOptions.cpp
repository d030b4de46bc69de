// The thread checker's settings for the thread-test programs: stop at the
// first report and keep enough history for both stacks of a race. (ctest's
// per-test environment does not survive test discovery as a list.)
extern "C" const char* __tsan_default_options()
{
  return "halt_on_error=1:second_deadlock_stack=1:history_size=4";
}
