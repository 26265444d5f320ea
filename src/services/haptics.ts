// A short vibration on the phone for gestures that need a felt answer (a row
// lifted for reordering, a pull that will refresh). Nothing elsewhere; a device
// without a vibrator is no error.
import { Haptics, ImpactStyle } from '@capacitor/haptics'
import { isNativePlatform } from './platform'

export type HapticStrength = 'light' | 'medium' | 'heavy'

const STYLES: Record<HapticStrength, ImpactStyle> = {
  light: ImpactStyle.Light,
  medium: ImpactStyle.Medium,
  heavy: ImpactStyle.Heavy,
}

export function hapticImpact(strength: HapticStrength): void {
  if (!isNativePlatform()) return
  Haptics.impact({ style: STYLES[strength] }).catch(() => undefined)
}
