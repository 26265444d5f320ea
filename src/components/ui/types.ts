// Records the kit's components take from the screens.
import type { Component } from 'vue'

export interface FilterChipOption {
  value: string
  label: string
  /** Chips with an icon show only it (the label as tooltip) until chosen. */
  icon?: Component
}
