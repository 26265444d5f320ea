// Choosing a picture from the device: a hidden file input, added for the one
// pick and removed afterwards. Cancelling gives nothing, never an error.

export class NotAnImageError extends Error {
  constructor() {
    super('selected file is not an image')
    this.name = 'NotAnImageError'
  }
}

/** One picture file, or null when the user cancelled. */
export function pickSinglePhoto(): Promise<File | null> {
  return new Promise((resolve, reject) => {
    const input = document.createElement('input')
    input.type = 'file'
    input.accept = 'image/*'
    input.hidden = true
    const finish = (result: () => void) => {
      input.remove()
      result()
    }
    input.addEventListener('change', () => {
      const file = input.files?.[0] ?? null
      if (!file) finish(() => resolve(null))
      else if (!file.type.startsWith('image/')) finish(() => reject(new NotAnImageError()))
      else finish(() => resolve(file))
    })
    input.addEventListener('cancel', () => finish(() => resolve(null)))
    document.body.append(input)
    input.click()
  })
}
