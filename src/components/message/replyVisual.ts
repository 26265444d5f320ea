// What stands beside a replied-to message's preview: its image thumbnail, else its
// video (first frame), else an icon for a voice note, a video or a file.
import { computed, toValue, type MaybeRefOrGetter } from 'vue'
import { File, Mic, Video } from 'lucide-vue-next'
import { useThumbnail } from '@/composables/cachedMedia'
import { getMessageThumbnailUrl, getMessageVideoUrl, isVideoMessage, type PreviewSource } from '@/utils/text/previews'

export function useReplyVisual(source: MaybeRefOrGetter<PreviewSource>) {
  const thumb = useThumbnail(() => getMessageThumbnailUrl(toValue(source)))
  const videoUrl = computed(() => (thumb.show.value ? undefined : getMessageVideoUrl(toValue(source))))
  const icon = computed(() => {
    const m = toValue(source)
    if (m.voice_url) return Mic
    if (isVideoMessage(m)) return Video
    return m.file_url ? File : null
  })
  return { thumb, videoUrl, icon }
}
