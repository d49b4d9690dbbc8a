/* Standard output on the AVR's UART0, which simavr shows, and the end of a
   program under simavr (sleeping with interrupts off ends the simulation).
   For the AVR tests and benchmarks; off AVR it does nothing. */
#ifndef BVAFIX_TESTS_AVR_UART_H
#define BVAFIX_TESTS_AVR_UART_H

#include <stdio.h>

#if defined(__AVR__)
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

static int uart_put(char c, FILE* stream) {
  (void)stream;
  while (!(UCSR0A & (1 << UDRE0))) {
  }
  UDR0 = c;
  return 0;
}
static FILE uart_stream = FDEV_SETUP_STREAM(uart_put, NULL, _FDEV_SETUP_WRITE);

static void uart_start(void) {
  UCSR0B = 1 << TXEN0;
  stdout = &uart_stream;
}
static void uart_end(void) {
  cli();
  sleep_cpu();
}
#else
static void uart_start(void) {}
static void uart_end(void) {}
#endif

#endif
