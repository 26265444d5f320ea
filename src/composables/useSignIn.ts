// The sign-in screen's state and steps: phone number, authenticator set-up,
// backup codes and the code check. The provisioning URL (it holds the
// authenticator's secret) lives only here, in memory, and is never logged.
import QRCode from 'qrcode'
import { computed, ref, shallowRef, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRouter } from 'vue-router'
import { useSnackbar } from '@/composables/snackbar'
import { requestLoginOtp, startLogin, verifyLoginOtp, verifyLoginTotp } from '@/services/authApi'
import { useAuthStore, takeLoginRedirect } from '@/stores/auth'
import { takeSessionEndReason } from '@/services/session'
import { secretStoreRefused } from '@/services/storage'
import { sanitizeCode, validateCode, validatePhone } from '@/utils/phone'
import {
  LOGIN_BACK_TARGETS,
  SIGN_IN_REQUEST_DELAY_MS,
  acceptsDebugCode,
  loginErrorOf,
  sessionOf,
  type LoginError,
  type LoginStep,
} from './signIn'

const QR_OPTIONS = { width: 256, margin: 2 } as const
// Long enough to read a sentence after the screen has changed under it.
const NOTICE_MS = 8000

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export function useSignIn() {
  const auth = useAuthStore()
  const router = useRouter()
  const { t } = useI18n()
  const snackbar = useSnackbar()

  const step = ref<LoginStep>('phone')
  const phone = ref('')
  const code = ref('')
  const userId = ref('')
  const provisioningUrl = ref('')
  const qrImage = ref<string | null>(null)
  const backupCodes = shallowRef<string[]>([])
  const busy = ref(false)
  const error = shallowRef<LoginError | null>(null)

  const phoneError = computed(() => validatePhone(phone.value))
  const codeError = computed(() => validateCode(code.value))
  const backTarget = computed(() => LOGIN_BACK_TARGETS[step.value])

  // A later URL wins over a drawing still under way; a failed drawing only hides the image.
  watch(provisioningUrl, async (url) => {
    qrImage.value = null
    if (!url) return
    try {
      const image = await QRCode.toDataURL(url, QR_OPTIONS)
      if (provisioningUrl.value === url) qrImage.value = image
    } catch {
      console.warn('[auth] could not draw the enrolment QR code')
    }
  })

  async function readSessionEndReason(): Promise<void> {
    try {
      if ((await takeSessionEndReason()) === 'removed') error.value = { key: 'login.removedFromTeam' }
    } catch {
      // Nothing to tell then.
    }
  }

  function goTo(next: LoginStep): void {
    error.value = null
    step.value = next
  }

  async function complete(answer: unknown): Promise<void> {
    const session = sessionOf(answer)
    if (!session) {
      error.value = { key: 'login.error' }
      return
    }
    await auth.setSession(session.token, session.refreshToken, session.user)
    provisioningUrl.value = ''
    backupCodes.value = []
    // Signed in all the same; the user should know the session is not in the keyring.
    if (secretStoreRefused()) snackbar.notify(t('login.secretStoreRefused'), 'default', NOTICE_MS)
    await router.replace(takeLoginRedirect() || '/home')
  }

  async function run(work: () => Promise<void>): Promise<void> {
    error.value = null
    busy.value = true
    try {
      await pause(SIGN_IN_REQUEST_DELAY_MS)
      await work()
    } catch (e) {
      error.value = loginErrorOf(e)
    } finally {
      busy.value = false
    }
  }

  async function submitPhone(): Promise<void> {
    if (busy.value) return
    if (phoneError.value) {
      error.value = { key: phoneError.value }
      return
    }
    const number = phone.value
    await run(async () => {
      const otp = await requestLoginOtp(number)
      if (acceptsDebugCode() && typeof otp.debug_code === 'string') {
        code.value = otp.debug_code
        await complete(await verifyLoginOtp(number, otp.debug_code))
        return
      }
      const start = await startLogin(number)
      userId.value = start.user_id
      if (start.provisioning_url) {
        provisioningUrl.value = start.provisioning_url
        backupCodes.value = Array.isArray(start.backup_codes) ? start.backup_codes : []
        goTo('setup')
      } else if (start.setup_complete === true) {
        goTo('totp')
      } else {
        error.value = { key: 'login.setupRequired' }
      }
    })
  }

  function enterCode(): void {
    goTo(backupCodes.value.length > 0 ? 'backup_codes' : 'totp')
  }

  function confirmBackupCodes(): void {
    goTo('totp')
  }

  function setCode(text: string): void {
    code.value = sanitizeCode(text)
  }

  async function submitCode(): Promise<void> {
    if (busy.value) return
    if (codeError.value) {
      error.value = { key: codeError.value }
      return
    }
    const id = userId.value
    const entered = code.value.trim()
    await run(async () => complete(await verifyLoginTotp(id, entered)))
  }

  function goBack(): void {
    const target = backTarget.value
    if (!target) return
    code.value = ''
    goTo(target)
  }

  return {
    step,
    phone,
    code,
    provisioningUrl,
    qrImage,
    backupCodes,
    busy,
    error,
    phoneError,
    codeError,
    backTarget,
    readSessionEndReason,
    submitPhone,
    enterCode,
    confirmBackupCodes,
    setCode,
    submitCode,
    goBack,
  }
}
