// The texts the channel forms show for a refused name or a failed request.
import { useI18n } from 'vue-i18n'
import { CHANNEL_NAME_LIMITS, channelFormErrorKey, channelRequestError } from '@/composables/channelForm'

export function useChannelFormErrors() {
  const { t } = useI18n()

  function formErrorText(error: unknown): string {
    const key = channelFormErrorKey(error)
    return key ? t(key, CHANNEL_NAME_LIMITS) : ''
  }

  function requestErrorText(error: unknown, fallbackKey: string): string {
    const { text, key } = channelRequestError(error, fallbackKey)
    return key ? t(text, CHANNEL_NAME_LIMITS) : text
  }

  return { formErrorText, requestErrorText }
}
