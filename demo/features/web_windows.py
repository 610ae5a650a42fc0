"""Web page windows and the service chat: the service-chat page, a page that
loads slowly (so that the loading bar of the client's page windows can be
seen) and a file that downloads (the link window then shows its toast and
goes)."""
import time


def service_chat(handler, url):
    handler.send_file("service_chat.html")


def slow_page(handler, url):
    time.sleep(2.5)
    handler.send_file("child.html")


def receipt(handler, url):
    body = "Talvo 会话记录\n访客 10086\n客服：您好，请问有什么可以帮您？\n"
    handler.send_body(200, body, "text/plain; charset=utf-8",
                      headers=[("Content-Disposition", 'attachment; filename="receipt.txt"')])


GET = {"/service/chat": service_chat, "/slow.html": slow_page, "/download/receipt.txt": receipt}
