// REST endpoints of channel messages. Each function builds a path, a query and a
// body and hands them to the REST client; errors reach the caller unchanged.
import { apiDelete, apiGet, apiPath, apiPost, apiPut, appendQuery } from '@/services/api'
import {
  toMessageContext,
  toMessagePage,
  toThreadPage,
  type Message,
  type MessageContext,
  type MessagePage,
  type ReactionUser,
  type ThreadPage,
} from '@/types/message'

const messagePath = (t: string, c: string, m: string, suffix = '') =>
  apiPath`/teams/${t}/channels/${c}/messages/${m}` + suffix

export async function getChannelMessages(
  t: string,
  c: string,
  options: { beforeSeq?: number; afterSeq?: number; limit?: number; order?: 'asc' } = {},
): Promise<MessagePage> {
  const path = appendQuery(apiPath`/teams/${t}/channels/${c}/messages`, {
    before_seq: options.beforeSeq,
    after_seq: options.afterSeq,
    limit: options.limit,
    order: options.order,
  })
  return toMessagePage(await apiGet(path))
}

/** Sends a message over REST ({content, mentions}; boards share a card this way). */
export async function postChannelMessage<T = unknown>(t: string, c: string, body: Record<string, unknown>) {
  return apiPost<T>(apiPath`/teams/${t}/channels/${c}/messages`, body)
}

export async function getMessageContext(
  t: string,
  c: string,
  m: string,
  options: { limit?: number } = {},
): Promise<MessageContext> {
  return toMessageContext(await apiGet(appendQuery(messagePath(t, c, m, '/context'), { limit: options.limit })))
}

export async function getMessageThread(
  t: string,
  c: string,
  m: string,
  options: { beforeSeq?: number; limit?: number } = {},
): Promise<ThreadPage> {
  const path = appendQuery(messagePath(t, c, m, '/thread'), { before_seq: options.beforeSeq, limit: options.limit })
  return toThreadPage(await apiGet(path))
}

export async function postMessageTranslate<T = unknown>(t: string, c: string, m: string, lang: string) {
  return apiPost<T>(messagePath(t, c, m, '/translate'), { target_lang: lang })
}

export async function postMessageTranscribe<T = unknown>(t: string, c: string, m: string) {
  return apiPost<T>(messagePath(t, c, m, '/transcribe'))
}

export async function postMessageRead(t: string, c: string, m: string) {
  return apiPost(messagePath(t, c, m, '/read'))
}

export async function deleteChannelMessage(t: string, c: string, m: string) {
  return apiDelete(messagePath(t, c, m))
}

export async function putMessageReaction(t: string, c: string, m: string, emoji: string) {
  return apiPut(messagePath(t, c, m, '/reaction'), { emoji })
}

export async function deleteMessageReaction(t: string, c: string, m: string) {
  return apiDelete(messagePath(t, c, m, '/reaction'))
}

export async function getMessageReactions(t: string, c: string, m: string) {
  return apiGet<{ reactions: { emoji: string; users: ReactionUser[] }[] }>(messagePath(t, c, m, '/reactions'))
}

/** Clears the channel's whole history. */
export async function deleteChannelMessages(t: string, c: string) {
  return apiDelete(apiPath`/teams/${t}/channels/${c}/messages`)
}

export async function putMessagePin(t: string, c: string, m: string) {
  return apiPut(messagePath(t, c, m, '/pin'))
}

export async function deleteMessagePin(t: string, c: string, m: string) {
  return apiDelete(messagePath(t, c, m, '/pin'))
}

export async function getChannelPins(t: string, c: string) {
  return apiGet<{ messages: Message[] }>(apiPath`/teams/${t}/channels/${c}/pins`)
}
