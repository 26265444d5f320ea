/** One JSON text frame of the team WebSocket. */
export interface SocketMessage {
  type: string
  payload?: unknown
  /** Only on "ping" frames: whether the user is paying attention. */
  attentive?: boolean
}

export type ConnectionStatus = 'offline' | 'connecting' | 'online'
