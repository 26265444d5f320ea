// The profile photo: handing the chosen file from the account screen to the
// photo screen, and setting or removing the avatar in the current team.
import { deleteProfileAvatar, putProfileAvatar } from '@/api/members'
import { uploadAvatarImage } from '@/data/uploads/endpoints'
import { useAuthStore } from '@/stores/auth'
import { useWorkspacesStore } from '@/stores/workspaces'

// One slot: the photo screen takes the file the account screen put there.
let pendingPhoto: File | null = null

export function setPendingProfilePhoto(file: File | null): void {
  pendingPhoto = file
}

/** The chosen photo, once: the slot is empty afterwards. */
export function takePendingProfilePhoto(): File | null {
  const file = pendingPhoto
  pendingPhoto = null
  return file
}

export function useProfilePhoto() {
  const auth = useAuthStore()
  const workspaces = useWorkspacesStore()

  /** Uploads the framed JPEG and makes it the avatar; false without a current team. */
  async function saveProfilePhoto(jpeg: Blob): Promise<boolean> {
    const teamId = workspaces.currentId
    if (!teamId) return false
    const uploaded = await uploadAvatarImage(teamId, jpeg, 'avatar.jpg', 'image/jpeg')
    if (!uploaded?.url) throw new Error('the upload gave no address')
    const reply = await putProfileAvatar(teamId, uploaded.url)
    await auth.setAvatar(reply?.avatar_url ?? uploaded.url)
    return true
  }

  async function removeProfilePhoto(): Promise<void> {
    const teamId = workspaces.currentId
    if (!teamId) return
    await deleteProfileAvatar(teamId)
    await auth.setAvatar(null)
  }

  return { saveProfilePhoto, removeProfilePhoto }
}
