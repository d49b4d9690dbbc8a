/* The smallest start for the LM3S6965: a vector table, then a reset handler
 * that copies .data from flash, clears .bss, opens the semihosting streams,
 * runs main and leaves through semihosting with its status. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern uint32_t __stack_top, __data_load, __data_start, __data_end, __bss_start, __bss_end;
extern int main(void);
extern void initialise_monitor_handles(void);

void reset_handler(void) {
  memcpy(&__data_start, &__data_load, (size_t)((char*)&__data_end - (char*)&__data_start));
  memset(&__bss_start, 0, (size_t)((char*)&__bss_end - (char*)&__bss_start));
  initialise_monitor_handles();
  exit(main());
}

static void halt(void) {
  for (;;) {
  }
}

__attribute__((section(".vectors"), used)) static void (*const vectors[16])(void) = {
    (void (*)(void))&__stack_top, reset_handler, halt, halt, halt, halt, halt, halt,
    halt, halt, halt, halt, halt, halt, halt, halt};
