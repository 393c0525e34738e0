export { attachmentUrl, readyAttachmentUrl, uploadAttachment } from './attachments';
export type { UploadOptions } from './attachments';
export { uploadAvatar } from './avatar';
export { mediaSrc, readyMediaSrc } from './mediaSrc';
export { saveBlob } from './save';
